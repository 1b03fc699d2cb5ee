#pragma once

#include "CliContext.h"
#include "ThreadedSession.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

// What the tool's machine subcommands share: the job session on its own thread, the port opened
// through it, the wait for the machine's greeting (at most readySeconds), then the subcommand's
// own work until it calls finish(). A port lost after the greeting ends the run; the session has
// said why. SIGINT, SIGTERM and SIGHUP reach interrupted(): the subcommand stops safely and ends
// once the machine has taken the off-command.
class SessionRun : public QObject
{
public:
    SessionRun(const QString& device, const LinkSettings& settings, double readySeconds);

    // Runs to the end; returns the exit code.
    int run();

protected:
    // The machine has greeted and the session is Idle for the first time.
    virtual void ready() = 0;
    // A termination signal after the greeting (the first one; later ones are only told).
    virtual void interrupted(const QString& signalName) = 0;
    void finish(int code);
    // Whether the firmware takes every line of file. With the firmware chosen ("--firmware" or
    // the stored setting) the file was checked before the port was opened; with "auto" it is
    // checked here, for the board that greeted, before anything of it is sent. Says why not
    // and ends the run when it does not.
    bool firmwareTakes(const QString& file);
    // After a failure or a signal the stop gets this long at most.
    void giveUpLater();

    QString device;
    double readySeconds;
    ThreadedSession session;
    QEventLoop loop;
    QTimer readyTimer;
    QTimer giveUpTimer;
    bool started = false;
    bool failed = false;
    bool finished = false;
    bool signalled = false;
    int exitCode = CliContext::Failure;

private:
    void stateChanged(SessionState state);
    void signalReceived(const QString& name);
};
