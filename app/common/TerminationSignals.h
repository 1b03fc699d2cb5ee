#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal delivered by the event loop, so that Ctrl+C,
// a session manager or a closed terminal ends the program through the same safe stop as its own
// controls. The handler only writes a byte to a socket; everything else happens in the loop.
// One instance at a time; the signals' default handling returns with its destruction.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // name: "SIGINT", "SIGTERM" or "SIGHUP".
    void received(const QString& name);

private:
    void readSignal();

    QSocketNotifier* notifier = nullptr;
};
