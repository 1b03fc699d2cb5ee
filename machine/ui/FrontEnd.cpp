/*
 * A thin front for the job session: each slot and query is handed to the ThreadedSession it
 * creates as its child, and the constructor wires the serial panel to that session.
 * Sig_connected(true) is emitted when the state moves from Disconnected or Connecting into any
 * other state. Sig_connected(false) comes from the panel's disconnect signal, which also rearms
 * that change.
 */
#include "FrontEnd.h"

#include "CPSerialPort.h"
#include "ThreadedSession.h"

FrontEnd::FrontEnd(QObject* parent, CPSerialPort* serialPanel)
    : QObject(parent), serial(serialPanel), threaded(new ThreadedSession(this))
{
    serial->attachSession(threaded);
    connect(serial, &CPSerialPort::Sig_GetMessage, this, &FrontEnd::ReadArduino);
    connect(serial, &CPSerialPort::Sig_disconnect, this, &FrontEnd::SlotDisconnect);
    connect(threaded, &ThreadedSession::commandSent, this,
            [this](const QString& command) { emit Sig_toarduino(command); });
    connect(threaded, &ThreadedSession::stateChanged, this, &FrontEnd::sessionStateChanged);
    connect(threaded, &ThreadedSession::dialectChanged, serial, &CPSerialPort::showDialect);
}

FrontEnd::~FrontEnd() = default;

SessionState FrontEnd::sessionState() const
{
    return threaded->state();
}

Firmware FrontEnd::dialect() const
{
    return threaded->dialect();
}

MachineProfile FrontEnd::profile() const
{
    return threaded->profile();
}

void FrontEnd::setSettings(const LinkSettings& settings)
{
    threaded->setSettings(settings);
}

void FrontEnd::stopSafely(const QString& why)
{
    threaded->stopSafely(why);
}

void FrontEnd::sessionStateChanged(SessionState state)
{
    // Example: Connecting to any other state emits true once; a later change between two such
    // states emits nothing.
    const bool nowReady = state != SessionState::Disconnected && state != SessionState::Connecting;
    if (nowReady && !ready)
        emit Sig_connected(true);
    ready = nowReady;
}

void FrontEnd::SlotPrint(QString gcodefile, int fromLine)
{
    threaded->start(gcodefile, fromLine);
}

void FrontEnd::SlotPrintGrowing(GrowingFilePtr growing)
{
    threaded->startGrowing(growing);
}

void FrontEnd::SlotStop()
{
    threaded->pause();
}

void FrontEnd::SlotRecov()
{
    threaded->resume();
}

void FrontEnd::SlotCancle()
{
    threaded->cancel();
}

void FrontEnd::ReadArduino(QString cmd)
{
    emit Sig_uishow(cmd);
}

void FrontEnd::SlotUIWrite(QString command)
{
    threaded->sendManual(command);
}

void FrontEnd::SlotDisconnect()
{
    // Cleared so that the next time the machine is ready, true is emitted again.
    ready = false;
    emit Sig_connected(false);
}
