#pragma once

#include "CliContext.h"
#include "JobSession.h"
#include "SerialLink.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

// What the tool's machine subcommands share: the port opened, the job session waiting for the
// machine's greeting (at most readySeconds), then the subcommand's own work until it calls
// finish(). A port lost after the greeting ends the run; the session has said why.
class SessionRun : public QObject
{
public:
    SessionRun(const QString& device, const LinkSettings& settings, double readySeconds);

    // Runs to the end; returns the exit code.
    int run();

protected:
    // The machine has greeted and the session is Idle for the first time.
    virtual void ready() = 0;
    void finish(int code);
    // Whether the firmware takes every line of file. With the firmware chosen ("--firmware" or
    // the stored setting) the file was checked before the port was opened; with "auto" it is
    // checked here, for the board that greeted, before anything of it is sent. Says why not
    // and ends the run when it does not.
    bool firmwareTakes(const QString& file);

    QString device;
    double readySeconds;
    SerialLink link;
    JobSession session;
    QEventLoop loop;
    QTimer readyTimer;
    // After a failure the closing commands get as long as one reply may take, no longer.
    QTimer giveUpTimer;
    bool started = false;
    bool failed = false;
    bool finished = false;
    int exitCode = CliContext::Failure;

private:
    void stateChanged(SessionState state);
};
