/*
 * Wraps a ThreadedSession for the host: passes its signals on unchanged and turns a failed port
 * open and a refused start into refused(). Each control first checks the session's last told
 * state, and one the session would not take now is refused with that state named. setSettings and
 * stopSafely pass straight through, unchecked.
 */
#include "MachineDriver.h"

MachineDriver::MachineDriver(QObject* parent) : QObject(parent)
{
    connect(&session, &ThreadedSession::stateChanged, this, &MachineDriver::stateChanged);
    connect(&session, &ThreadedSession::dialectChanged, this, &MachineDriver::dialectChanged);
    connect(&session, &ThreadedSession::portOpened, this, &MachineDriver::portChanged);
    // A port that would not open is told as a refused "connect", naming the device and the
    // session's reason.
    connect(&session, &ThreadedSession::portOpenFailed, this, [this](const QString& device, const QString& reason) {
        emit refused(QStringLiteral("connect"), tr("cannot open %1: %2").arg(device, reason));
    });
    connect(&session, &ThreadedSession::commandSent, this, &MachineDriver::commandSent);
    connect(&session, &ThreadedSession::replyReceived, this, &MachineDriver::replyReceived);
    connect(&session, &ThreadedSession::jobProgress, this, &MachineDriver::jobProgress);
    connect(&session, &ThreadedSession::statusReported, this, &MachineDriver::statusReported);
    connect(&session, &ThreadedSession::errorOccurred, this, &MachineDriver::errorOccurred);
    connect(&session, &ThreadedSession::jobFinished, this, &MachineDriver::jobFinished);
    // The session has said why in errorOccurred.
    connect(&session, &ThreadedSession::startRefused, this,
            [this] { emit refused(QStringLiteral("start"), QString()); });
}

// Compares the session's state with each listed one; a state not in the list refuses, naming the
// current state, e.g. "the machine is Running" for a start.
bool MachineDriver::allowed(const QString& action, std::initializer_list<SessionState> states)
{
    for (SessionState s : states)
        if (session.state() == s)
            return true;
    emit refused(action, tr("the machine is %1").arg(sessionStateName(session.state())));
    return false;
}

void MachineDriver::setSettings(const LinkSettings& settings)
{
    session.setSettings(settings);
}

void MachineDriver::open(const QString& device)
{
    // Asking again for the device already open does nothing, so the port is not reopened under a
    // connected machine.
    if (session.portOpen() && session.portName() == device)
        return;
    session.openPort(device);
}

void MachineDriver::close()
{
    // Closing is judged by whether a job is under way, not by the state list, so it is refused
    // while a job is being sent.
    if (session.jobUnderWay()) {
        emit refused(QStringLiteral("disconnect"), tr("a job is being sent to the machine"));
        return;
    }
    session.closePort();
}

void MachineDriver::start(const QString& file)
{
    if (allowed(QStringLiteral("start"), {SessionState::Idle}))
        session.start(file);
}

void MachineDriver::pause()
{
    if (allowed(QStringLiteral("pause"), {SessionState::Running}))
        session.pause();
}

void MachineDriver::resume()
{
    if (allowed(QStringLiteral("resume"), {SessionState::Paused}))
        session.resume();
}

void MachineDriver::cancel()
{
    if (allowed(QStringLiteral("cancel"), {SessionState::Running, SessionState::Paused}))
        session.cancel();
}

void MachineDriver::stopSafely(const QString& why)
{
    session.stopSafely(why);
}

void MachineDriver::sendManual(const QStringList& commands)
{
    // The state is checked once for the whole list; Idle, Paused and Alarm take manual commands,
    // and each command is then handed to the session in order.
    if (!allowed(QStringLiteral("manual"), {SessionState::Idle, SessionState::Paused, SessionState::Alarm}))
        return;
    for (const QString& command : commands)
        session.sendManual(command);
}
