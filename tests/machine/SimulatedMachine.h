#pragma once

#include "CPSerialPort.h"
#include "FirmwareSimulator.h"
#include "ui_CPSerialPort.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

// A serial port panel connected to the firmware simulator over a pseudo-terminal.
struct SimulatedMachine
{
    explicit SimulatedMachine(const FirmwareSimulator::Options& options = {})
        : simulator(std::make_unique<FirmwareSimulator>(options)), panel(std::make_unique<CPSerialPort>())
    {
    }

    // A machine that does not greet when the port opens, so only what a test sends arrives.
    static FirmwareSimulator::Options silent()
    {
        FirmwareSimulator::Options options;
        options.resetOnOpen = false;
        return options;
    }

    // Returns false when the pseudo-terminal or the port could not be opened.
    bool connect()
    {
        if (!simulator->start())
            return false;
        panel->form()->portCombo->addItem(simulator->devicePath());
        panel->form()->portCombo->setCurrentIndex(panel->form()->portCombo->count() - 1);
        panel->form()->btnConnect->click();
        simulator->hostOpened();
        return panel->connected();
    }

    std::unique_ptr<FirmwareSimulator> simulator;
    std::unique_ptr<CPSerialPort> panel;
};
