#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a signal of the event loop, so that `serve` can end a
// running job the safe way before it exits instead of dying mid-move. The signals are blocked
// for the whole process and read from a descriptor (signalfd): make it before any thread starts,
// so that every thread inherits the block.
class TerminationWatch : public QObject
{
    Q_OBJECT

public:
    explicit TerminationWatch(QObject* parent = nullptr);
    ~TerminationWatch() override;

    bool isWatching() const { return descriptor >= 0; }

signals:
    // Once for each signal received; signalNumber is SIGINT, SIGTERM or SIGHUP.
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    int descriptor = -1;
    QSocketNotifier* notifier = nullptr;
};
