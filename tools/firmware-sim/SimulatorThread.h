#pragma once

#include "FirmwareSimulator.h"

#include <QThread>

#include <functional>

// The firmware simulator on a thread of its own, so that its timing does not wait for whatever
// blocks the caller's thread. Reach it only through call(), which runs on the simulator's thread.
class SimulatorThread
{
public:
    explicit SimulatorThread(FirmwareSimulator::Options options);
    ~SimulatorThread();

    bool started() const { return ok; }
    QString devicePath() const { return path; }
    void hostOpened();
    // Runs what on the simulator's thread and waits for it.
    void call(const std::function<void(FirmwareSimulator&)>& what);

private:
    QThread thread;
    FirmwareSimulator* simulator = nullptr;
    bool ok = false;
    QString path;
};
