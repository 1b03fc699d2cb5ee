#pragma once

#include "CPSerialPort.h"
#include "FirmwareSimulator.h"
#include "FrontEnd.h"
#include "ThreadedSession.h"
#include "ui_CPSerialPort.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

// A serial port panel, with the window's front of the job session behind it, connected to the
// firmware simulator over a pseudo-terminal. The session runs on its own thread; the simulator
// answers through this thread's event loop.
struct SimulatedMachine
{
    static constexpr int patience = 20000; // ms; only reached when something is wrong

    explicit SimulatedMachine(const FirmwareSimulator::Options& options = {})
        : simulator(std::make_unique<FirmwareSimulator>(options)), panel(std::make_unique<CPSerialPort>()),
          front(std::make_unique<FrontEnd>(nullptr, panel.get()))
    {
    }

    ThreadedSession* session() const { return front->session(); }

    // Returns false when the pseudo-terminal or the port could not be opened.
    bool connect()
    {
        if (!simulator->start())
            return false;
        panel->form()->portCombo->addItem(simulator->devicePath());
        panel->form()->portCombo->setCurrentIndex(panel->form()->portCombo->count() - 1);
        panel->form()->btnConnect->click();
        if (!QTest::qWaitFor([this] { return panel->connected(); }, patience))
            return false;
        simulator->hostOpened();
        return true;
    }

    bool ready()
    {
        return QTest::qWaitFor([this] { return session()->state() == SessionState::Idle; }, patience);
    }

    std::unique_ptr<FirmwareSimulator> simulator;
    std::unique_ptr<CPSerialPort> panel;
    std::unique_ptr<FrontEnd> front;
};
