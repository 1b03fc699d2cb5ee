/*
 * Drives one machine subcommand on a nested event loop. run() connects the termination signals,
 * the session's state changes and port failures, starts the greeting timer and opens the port,
 * then blocks in loop.exec() until finish() quits it. The first Idle state counts as the greeting
 * and hands control to the subclass's ready(); after that, a Disconnected state ends the run.
 * finish() keeps only the first exit code, so the many paths that end a run cannot overwrite one
 * another.
 */
#include "SessionRun.h"

#include "FirmwareCheck.h"
#include "TerminationSignals.h"

SessionRun::SessionRun(const QString& port, const LinkSettings& settings, double seconds)
    : device(port), readySeconds(seconds)
{
    session.setSettings(settings);
}

int SessionRun::run()
{
    TerminationSignals terminations;
    connect(&terminations, &TerminationSignals::received, this,
            [this](const QString& name) { signalReceived(name); });
    connect(&session, &ThreadedSession::stateChanged, this,
            [this](SessionState state) { stateChanged(state); });
    connect(&session, &ThreadedSession::portOpenFailed, this,
            [this](const QString& name, const QString& reason) {
                CliContext::fail(name, reason);
                finish(CliContext::Failure);
            });
    readyTimer.setSingleShot(true);
    connect(&readyTimer, &QTimer::timeout, this, [this] {
        CliContext::fail(device,
                         QStringLiteral("no greeting from the machine within %1 s").arg(readySeconds));
        finish(CliContext::Failure);
    });
    // Seconds become milliseconds for the timer: 2.5 s gives 2500 ms.
    readyTimer.start(int(readySeconds * 1000));
    giveUpTimer.setSingleShot(true);
    connect(&giveUpTimer, &QTimer::timeout, this, [this] { finish(CliContext::Failure); });
    session.openPort(device);
    loop.exec();
    return exitCode;
}

void SessionRun::stateChanged(SessionState state)
{
    // started keeps the later Idle states, after each job, from calling ready() again. A
    // Disconnected state before the greeting is left to readyTimer or portOpenFailed.
    if (state == SessionState::Idle && !started) {
        started = true;
        readyTimer.stop();
        ready();
    } else if (state == SessionState::Disconnected && started) {
        finish(CliContext::Failure);
    }
}

void SessionRun::signalReceived(const QString& name)
{
    if (!started) {
        CliContext::note(
            QStringLiteral("quorvexworkshop-cli: %1 before the machine was ready; nothing was sent.")
                .arg(name));
        finish(CliContext::Failure);
        return;
    }
    // A second signal only repeats the note. interrupted() runs once, and the give-up deadline
    // already set is kept.
    if (signalled) {
        CliContext::note(
            QStringLiteral("quorvexworkshop-cli: %1 again: still stopping safely, the tool is switched "
                           "off first.")
                .arg(name));
        return;
    }
    signalled = true;
    CliContext::note(
        QStringLiteral("quorvexworkshop-cli: %1: stopping safely, the tool is switched off first.")
            .arg(name));
    interrupted(name);
    giveUpLater();
}

void SessionRun::giveUpLater()
{
    if (giveUpTimer.isActive())
        return;
    const LinkSettings s = session.settings();
    // Bounds the safe stop. For example, holdWaitMs 2000 and stopWaitMs 3000 give 2000 + 6000 +
    // 1000 = 9000 ms before the run ends as a failure.
    giveUpTimer.start(s.holdWaitMs + 2 * s.stopWaitMs + 1000);
}

void SessionRun::finish(int code)
{
    if (finished)
        return;
    finished = true;
    exitCode = code;
    loop.quit();
}

bool SessionRun::firmwareTakes(const QString& file)
{
    // With a firmware chosen, the file was already checked before the port opened, so only "auto"
    // reaches the check against the profile of the board that greeted.
    if (session.settings().machine.firmwareSetting != Firmware::Unknown)
        return true;
    QString error;
    const FirmwareCheck::Finding finding = FirmwareCheck::ofFile(file, session.profile(), &error);
    if (!error.isEmpty())
        CliContext::refuse(error, CliContext::Failure);
    else if (!finding.ok())
        CliContext::fail(file, finding.text());
    else
        return true;
    finish(CliContext::Failure);
    return false;
}
