#pragma once

#include "LinkSettings.h"
#include "SessionTypes.h"

#include <QObject>
#include <QStringList>
#include <QThread>

class JobSession;
class SerialLink;

// Drives the machine for the host: a JobSession over a SerialLink, both made and living on a
// thread of their own, so nothing the host or its clients do can hold the stream up. The host
// reaches them only through queued calls; their signals reach the host queued on its thread.
// This is the one place that knows how the machine is driven: the rest of the host sees these
// calls and signals only.
class MachineDriver : public QObject
{
    Q_OBJECT

public:
    explicit MachineDriver(QObject* parent = nullptr);
    // Closes the port on the machine's thread and ends the thread.
    ~MachineDriver() override;

    // Each call is queued to the machine's thread and returns at once; what came of it arrives
    // as signals. A call the session does not take now ends in refused().
    void setSettings(const LinkSettings& settings);
    void open(const QString& device);
    void close();
    void start(const QString& file);
    void pause();
    void resume();
    void cancel();
    // Sent in order as manual commands; the ones the session does not take are refused.
    void sendManual(const QStringList& commands);

signals:
    void stateChanged(SessionState state);
    void dialectChanged(Firmware dialect);
    void portChanged(const QString& device);
    void commandSent(const QString& command, CommandOrigin origin, int fileLine);
    void replyReceived(const QString& line);
    void jobProgress(int line, int lines);
    void statusReported(const MachineStatus& status);
    void errorOccurred(const QString& text, int fileLine);
    void jobFinished(const JobSummary& summary);
    // What was asked ("start", "pause", ...) and why the session did not take it.
    void refused(const QString& action, const QString& reason);

private:
    class Worker;
    // Runs work on the machine's thread, after everything queued before it.
    void onMachineThread(std::function<void(Worker&)> work);

    QThread thread;
    Worker* worker = nullptr;
};
