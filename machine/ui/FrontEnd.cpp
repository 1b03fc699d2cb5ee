#include "FrontEnd.h"

#include "CPSerialPort.h"
#include "JobSession.h"

FrontEnd::FrontEnd(QObject* parent, CPSerialPort* serialPanel)
    : QThread(parent), serial(serialPanel), jobSession(new JobSession(serialPanel->serialLink(), this))
{
    connect(serial, &CPSerialPort::Sig_GetMessage, this, &FrontEnd::ReadArduino);
    connect(serial, &CPSerialPort::Sig_disconnect, this, &FrontEnd::SlotDisconnect);
    connect(jobSession, &JobSession::commandSent, this,
            [this](const QString& command) { emit Sig_toarduino(command); });
    connect(jobSession, &JobSession::stateChanged, this, &FrontEnd::sessionStateChanged);
    connect(jobSession, &JobSession::dialectChanged, serial, &CPSerialPort::showDialect);
}

FrontEnd::~FrontEnd() = default;

SessionState FrontEnd::sessionState() const
{
    return jobSession->state();
}

void FrontEnd::setSettings(const LinkSettings& settings)
{
    jobSession->setSettings(settings);
}

void FrontEnd::sessionStateChanged(SessionState state)
{
    const bool nowReady = state != SessionState::Disconnected && state != SessionState::Connecting;
    if (nowReady && !ready)
        emit Sig_connected(true);
    ready = nowReady;
}

void FrontEnd::SlotPrint(QString gcodefile)
{
    jobSession->start(gcodefile);
}

void FrontEnd::SlotStop()
{
    jobSession->pause();
}

void FrontEnd::SlotRecov()
{
    jobSession->resume();
}

void FrontEnd::SlotCancle()
{
    jobSession->cancel();
}

void FrontEnd::ReadArduino(QString cmd)
{
    emit Sig_uishow(cmd);
}

void FrontEnd::SlotUIWrite(QString command)
{
    jobSession->sendManual(command);
}

void FrontEnd::SlotDisconnect()
{
    ready = false;
    emit Sig_connected(false);
}
