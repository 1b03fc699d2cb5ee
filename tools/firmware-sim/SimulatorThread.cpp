/*
 * Keeps a FirmwareSimulator on a QThread of its own and reaches it only through blocking queued
 * calls, so each call runs on that thread while the caller waits; the simulator is deleted once
 * the thread finishes.
 */
#include "SimulatorThread.h"

SimulatorThread::SimulatorThread(FirmwareSimulator::Options options)
{
    // The stop limit becomes one hour, whatever the options carried.
    options.stopAfterMs = 3600 * 1000;
    simulator = new FirmwareSimulator(options);
    simulator->moveToThread(&thread);
    thread.start();
    call([this](FirmwareSimulator& s) {
        ok = s.start();
        path = s.devicePath();
    });
}

SimulatorThread::~SimulatorThread()
{
    QMetaObject::invokeMethod(
        simulator, [s = simulator] { s->vanish(); }, Qt::BlockingQueuedConnection);
    QObject::connect(&thread, &QThread::finished, simulator, &QObject::deleteLater);
    thread.quit();
    thread.wait();
}

void SimulatorThread::hostOpened()
{
    call([](FirmwareSimulator& s) { s.hostOpened(); });
}

void SimulatorThread::call(const std::function<void(FirmwareSimulator&)>& what)
{
    // What can be captured by reference because the caller blocks until it has run; calling this
    // from the simulator's own thread would wait on itself.
    QMetaObject::invokeMethod(
        simulator, [this, &what] { what(*simulator); }, Qt::BlockingQueuedConnection);
}
