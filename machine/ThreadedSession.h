#pragma once

#include "JobSession.h"

#include <QObject>
#include <QThread>

class SerialLink;

// A job session and its serial link on a thread of their own, seen from the caller's thread:
// whatever stalls the caller (a window busy for seconds, a terminal that scrolls), the session
// keeps the machine's buffer full and stops it safely. Every control is a queued call into the
// session's thread; every signal of the session arrives queued and is passed on from here once
// the state kept here has taken it in, so what is read here never lags behind what was told.
// The window, the tool and any other host drive the session through this one front.
class ThreadedSession : public QObject
{
    Q_OBJECT

public:
    explicit ThreadedSession(QObject* parent = nullptr);
    // Closes the port on the session's thread and ends the thread. Stop a job first (stopSafely)
    // and wait for it to end: the session cannot wait for the machine here.
    ~ThreadedSession() override;

    // The session itself, on its own thread: connect to it or call it queued, nothing else.
    JobSession* session() const { return worker; }

    // The last state the session told.
    SessionState state() const { return current; }
    Firmware dialect() const { return spoken; }
    LinkSettings settings() const { return config; }
    MachineProfile profile() const { return config.machine.resolved(spoken); }
    bool portOpen() const { return open; }
    QString portName() const { return port; }
    QString jobFile() const { return file; }
    // The job's progress: the file line acknowledged last and the file's lines.
    int jobLine() const { return line; }
    int jobLines() const { return lines; }
    bool hasStatus() const { return statusSeen; }
    MachineStatus status() const { return lastStatus; }
    JobSummary lastSummary() const { return summary; }
    // A job runs, is paused or is stopping.
    bool jobUnderWay() const;

public slots:
    void setSettings(const LinkSettings& settings);
    void openPort(const QString& name);
    void closePort();
    void start(const QString& file, int fromLine = 1);
    // A print file still being written (see JobSession::startGrowing).
    void startGrowing(const GrowingFilePtr& file);
    void pause();
    void resume();
    void cancel();
    void stopSafely(const QString& why);
    void sendManual(const QString& command);

signals:
    // The session's signals, passed on in the caller's thread.
    void stateChanged(SessionState state);
    void dialectChanged(Firmware dialect);
    void portOpened(const QString& name);
    void portOpenFailed(const QString& name, const QString& reason);
    void portClosed();
    void bytesReceived(const QByteArray& bytes);
    void commandSent(const QString& command, CommandOrigin origin, int fileLine);
    void replyReceived(const QString& line);
    void commandAcknowledged(const QString& command, CommandOrigin origin, bool error);
    void jobProgress(int line, int lines);
    void statusReported(const MachineStatus& status);
    void errorOccurred(const QString& text, int fileLine);
    void noticed(const QString& text);
    void jobFinished(const JobSummary& summary);
    void startRefused(const QString& file);

private:
    void passOn();

    QThread thread;
    SerialLink* link = nullptr;
    JobSession* worker = nullptr;

    SessionState current = SessionState::Disconnected;
    Firmware spoken = Firmware::Unknown;
    LinkSettings config;
    bool open = false;
    QString port;
    QString file;
    int line = 0;
    int lines = 0;
    bool statusSeen = false;
    MachineStatus lastStatus;
    JobSummary summary;
};
