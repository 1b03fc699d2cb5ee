#pragma once

#include "LinkSettings.h"
#include "SessionTypes.h"
#include "ThreadedSession.h"

#include <QObject>
#include <QStringList>

// Drives the machine for the host through the same threaded session as the window and the
// tool, and tells the host, in words a browser can show, when a control is not taken now. This
// is the one place that knows how the machine is driven: the rest of the host sees these calls
// and signals only.
class MachineDriver : public QObject
{
    Q_OBJECT

public:
    explicit MachineDriver(QObject* parent = nullptr);

    // Each call is queued to the machine's thread and returns at once; what came of it arrives
    // as signals. A call the session does not take now ends in refused().
    void setSettings(const LinkSettings& settings);
    void open(const QString& device);
    void close();
    void start(const QString& file);
    void pause();
    void resume();
    void cancel();
    // The safe stop without the closing commands: for the host's own ending (a signal).
    void stopSafely(const QString& why);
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
    // False, with refused() told, unless the session's last told state is one of allowed.
    bool allowed(const QString& action, std::initializer_list<SessionState> states);

    ThreadedSession session;
};
