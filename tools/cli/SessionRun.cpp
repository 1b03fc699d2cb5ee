#include "SessionRun.h"

#include "FirmwareCheck.h"

SessionRun::SessionRun(const QString& port, const LinkSettings& settings, double seconds)
    : device(port), readySeconds(seconds), session(&link)
{
    session.setSettings(settings);
}

int SessionRun::run()
{
    connect(&session, &JobSession::stateChanged, this, [this](SessionState state) { stateChanged(state); });
    if (!link.open(device))
        return CliContext::fail(device, link.errorString());
    readyTimer.setSingleShot(true);
    connect(&readyTimer, &QTimer::timeout, this, [this] {
        CliContext::fail(device,
                         QStringLiteral("no greeting from the machine within %1 s").arg(readySeconds));
        finish(CliContext::Failure);
    });
    readyTimer.start(int(readySeconds * 1000));
    giveUpTimer.setSingleShot(true);
    connect(&giveUpTimer, &QTimer::timeout, this, [this] { finish(CliContext::Failure); });
    loop.exec();
    link.close();
    return exitCode;
}

void SessionRun::stateChanged(SessionState state)
{
    if (state == SessionState::Idle && !started) {
        started = true;
        readyTimer.stop();
        ready();
    } else if (state == SessionState::Disconnected && started) {
        finish(CliContext::Failure);
    }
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
