#include "JobSession.h"

#include "GrblProtocol.h"
#include "MarlinProtocol.h"
#include "SerialLink.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcSession, "quorvex.session")

QString sessionStateName(SessionState state)
{
    switch (state) {
    case SessionState::Disconnected:
        return QStringLiteral("Disconnected");
    case SessionState::Connecting:
        return QStringLiteral("Connecting");
    case SessionState::Idle:
        return QStringLiteral("Idle");
    case SessionState::Running:
        return QStringLiteral("Running");
    case SessionState::Paused:
        return QStringLiteral("Paused");
    case SessionState::Stopping:
        return QStringLiteral("Stopping");
    case SessionState::Alarm:
        return QStringLiteral("Alarm");
    }
    return QString();
}

JobSession::JobSession(SerialLink* serialLink, QObject* parent) : QObject(parent), link(serialLink)
{
    qRegisterMetaType<SessionState>("SessionState");
    qRegisterMetaType<Firmware>("Firmware");
    qRegisterMetaType<CommandOrigin>("CommandOrigin");
    qRegisterMetaType<JobSummary>("JobSummary");
    qRegisterMetaType<MachineStatus>("MachineStatus");
    handshakeTimer.setSingleShot(true);
    replyTimer.setSingleShot(true);
    connect(&handshakeTimer, &QTimer::timeout, this, &JobSession::handshakeSilence);
    connect(&replyTimer, &QTimer::timeout, this, &JobSession::replyTimedOut);
    connect(&statusTimer, &QTimer::timeout, this, &JobSession::pollStatus);
    connect(link, &SerialLink::opened, this, &JobSession::linkOpened);
    connect(link, &SerialLink::closed, this, &JobSession::linkClosed);
    connect(link, &SerialLink::lost, this, &JobSession::linkLost);
    connect(link, &SerialLink::received, this, &JobSession::receive);
    if (link->isOpen())
        linkOpened();
}

JobSession::~JobSession() = default;

void JobSession::setSettings(const LinkSettings& settings)
{
    config = settings;
    config.grblRxBuffer = std::max(1, config.grblRxBuffer);
    config.resendHistory = std::max(1, config.resendHistory);
    if (!LinkSettings::validTimeout(config.replyTimeoutS))
        config.replyTimeoutS = 30;
}

QString JobSession::portName() const
{
    return link->portName();
}

QString JobSession::homeCommand() const
{
    return profile().homeCommand();
}

int JobSession::jobCommandsInFlight() const
{
    return queue.jobCommandsInFlight();
}

bool JobSession::jobActive() const
{
    return inJob;
}

void JobSession::setState(SessionState state)
{
    if (current == state)
        return;
    current = state;
    qCDebug(lcSession) << "state" << sessionStateName(state);
    emit stateChanged(state);
}

// ---- The connection ------------------------------------------------------------------------

void JobSession::linkOpened()
{
    clearQueues();
    replies.clear();
    spoken = Firmware::Unknown;
    cancelStage = CancelStage::None;
    held = false;
    haveWco = false;
    emit dialectChanged(spoken);
    setState(SessionState::Connecting);
    handshakeTimer.start(config.handshakeMs);
}

void JobSession::linkClosed()
{
    if (inJob) {
        const QString text = tr("The job stopped at line %1 of %2: the port %3 was closed.")
                                 .arg(currentLine())
                                 .arg(job.path(), link->portName());
        emit errorOccurred(text, currentLine());
        endJob(false, text);
    }
    clearQueues();
    handshakeTimer.stop();
    statusTimer.stop();
    spoken = Firmware::Unknown;
    emit dialectChanged(spoken);
    setState(SessionState::Disconnected);
}

void JobSession::linkLost(const QString& reason)
{
    const QString text = inJob ? tr("The port %1 was lost (%2); the job stopped at line %3 of %4.")
                                     .arg(link->portName(), reason)
                                     .arg(currentLine())
                                     .arg(job.path())
                               : tr("The port %1 is no longer available: %2.").arg(link->portName(), reason);
    emit errorOccurred(text, inJob ? currentLine() : 0);
    if (inJob)
        endJob(false, text);
    linkClosed();
}

void JobSession::becomeReady(Firmware dialect)
{
    handshakeTimer.stop();
    if (spoken != dialect) {
        spoken = dialect;
        emit dialectChanged(spoken);
    }
    if (spoken == Firmware::Grbl)
        statusTimer.start(config.statusIntervalMs);
    else
        statusTimer.stop();
    if (current == SessionState::Connecting)
        setState(SessionState::Idle);
    pump();
}

// No greeting within the handshake time: the board did not reset when the port opened.
void JobSession::handshakeSilence()
{
    if (current != SessionState::Connecting || spoken != Firmware::Unknown)
        return;
    if (config.machine.firmwareSetting == Firmware::Grbl) {
        realtime(GrblProtocol::softReset); // GRBL greets again after a soft reset
        replyTimer.start(int(config.replyTimeoutS * 1000));
        return;
    }
    transmit({QStringLiteral("M115"), CommandOrigin::Control, 0});
}

void JobSession::pollStatus()
{
    if (spoken == Firmware::Grbl && link->isOpen())
        realtime(GrblProtocol::statusQuery);
}

// ---- The job -----------------------------------------------------------------------------

bool JobSession::start(const QString& file)
{
    if (current != SessionState::Idle || !link->isOpen())
        return false;
    if (!job.LoadFile(file)) {
        emit errorOccurred(tr("Cannot open %1: %2.").arg(file, job.errorString()), 0);
        return false;
    }
    if (job.nulLine() > 0) {
        emit errorOccurred(
            tr("%1 holds a NUL byte at line %2; nothing was sent.").arg(file).arg(job.nulLine()),
            job.nulLine());
        return false;
    }
    QString first;
    int line = 0;
    if (!job.next(&first, &line)) {
        emit errorOccurred(tr("%1 holds no command; nothing was sent.").arg(file), 0);
        return false;
    }
    inJob = true;
    jobDrained = closing = closingOk = false;
    closingReason.clear();
    jobAcked = lastAckedLine = 0;
    tool.reset();
    toolOnAtPause = false;
    resumeCommand.clear();
    jobClock.start();
    if (spoken == Firmware::Marlin && config.marlinChecksums)
        enqueue(QStringLiteral("M110 N0"), CommandOrigin::Control);
    enqueue(QStringLiteral("G90"), CommandOrigin::Control);
    enqueue(first, CommandOrigin::Job, line);
    setState(SessionState::Running);
    pump();
    return true;
}

bool JobSession::pause()
{
    if (current != SessionState::Running)
        return false;
    setState(SessionState::Paused);
    toolOnAtPause = tool.isOn();
    resumeCommand = tool.lastOnCommand();
    if (spoken == Firmware::Grbl && !held) {
        realtime(GrblProtocol::feedHold);
        held = true;
    }
    enqueueOff();
    armReplyTimer();
    pump();
    return true;
}

bool JobSession::resume()
{
    if (current != SessionState::Paused)
        return false;
    setState(SessionState::Running);
    if (toolOnAtPause && !resumeCommand.isEmpty())
        enqueue(resumeCommand, CommandOrigin::Control);
    if (held) {
        realtime(GrblProtocol::cycleStart);
        held = false;
    }
    armReplyTimer();
    pump();
    return true;
}

bool JobSession::cancel()
{
    if (current != SessionState::Running && current != SessionState::Paused)
        return false;
    queue.dropWaitingJobCommands();
    closing = true;
    closingOk = false;
    closingReason = tr("cancelled at line %1 of %2").arg(currentLine()).arg(job.path());
    setState(SessionState::Stopping);
    if (spoken == Firmware::Grbl) {
        // Hold first and reset once the machine stands, so the position is kept and no alarm follows.
        if (!held)
            realtime(GrblProtocol::feedHold);
        held = true;
        cancelStage = CancelStage::WaitHold;
        replyTimer.start(int(config.replyTimeoutS * 1000));
    } else {
        enqueueOff();
        enqueueClosing();
    }
    pump();
    return true;
}

bool JobSession::sendManual(const QString& command)
{
    const bool allowed =
        current == SessionState::Idle || current == SessionState::Paused || current == SessionState::Alarm;
    const QString text = command.trimmed();
    if (!allowed || text.isEmpty() || !link->isOpen())
        return false;
    enqueue(text, CommandOrigin::Manual);
    pump();
    return true;
}

void JobSession::finishIfDone()
{
    if (!closing || !queue.isEmpty() || cancelStage != CancelStage::None)
        return;
    endJob(closingOk, closingReason);
    if (current == SessionState::Stopping || current == SessionState::Running)
        setState(SessionState::Idle);
}

void JobSession::endJob(bool ok, const QString& reason)
{
    if (!inJob)
        return;
    inJob = false;
    closing = false;
    JobSummary summary;
    summary.file = job.path();
    summary.commands = jobAcked;
    summary.lastLine = lastAckedLine;
    summary.durationMs = jobClock.isValid() ? jobClock.elapsed() : 0;
    summary.ok = ok;
    summary.reason = reason;
    emit jobFinished(summary);
}

void JobSession::abortJob(const QString& reason)
{
    emit errorOccurred(reason, currentLine());
    queue.dropWaitingJobCommands();
    queue.forgetOutstanding();
    // The board's line count is in doubt: the closing commands go out unnumbered.
    numbering = false;
    closing = true;
    closingOk = false;
    closingReason = reason;
    setState(SessionState::Stopping);
    enqueueOff();
    pump();
}

int JobSession::currentLine() const
{
    const int line = queue.firstJobLine();
    return line > 0 ? line : lastAckedLine;
}

// ---- The queue ---------------------------------------------------------------------------

void JobSession::enqueue(const QString& text, CommandOrigin origin, int fileLine)
{
    queue.enqueue({text, origin, fileLine});
}

void JobSession::enqueueOff()
{
    for (const QString& off : profile().offCommands())
        enqueue(off, CommandOrigin::Control);
}

void JobSession::enqueueClosing()
{
    for (const QString& command : profile().closingCommands())
        enqueue(command, CommandOrigin::Control);
}

bool JobSession::canSend(const Command& next) const
{
    if (!queue.hasOutstanding())
        return true;
    // GRBL: as many commands as its receive buffer holds; Marlin: one at a time.
    if (spoken == Firmware::Grbl && config.grblRxBuffer > 1)
        return queue.bytesInFlight() + next.text.size() + 1 <= config.grblRxBuffer;
    return false;
}

void JobSession::pump()
{
    if (!link->isOpen() || current == SessionState::Connecting || current == SessionState::Disconnected ||
        cancelStage != CancelStage::None)
        return;
    for (;;) {
        if (!queue.hasWaiting() && current == SessionState::Running && inJob && !jobDrained) {
            QString text;
            int line = 0;
            if (job.next(&text, &line)) {
                enqueue(text, CommandOrigin::Job, line);
            } else {
                jobDrained = closing = closingOk = true;
                setState(SessionState::Stopping);
                enqueueOff();
                enqueueClosing();
            }
            continue;
        }
        if (!queue.hasWaiting())
            break;
        const Command& next = queue.nextWaiting();
        // A job command waits while the job is paused; what is queued before it goes.
        if (next.origin == CommandOrigin::Job && current != SessionState::Running)
            break;
        if (!canSend(next))
            break;
        transmit(queue.takeWaiting());
    }
    finishIfDone();
}

void JobSession::transmit(const Command& command)
{
    Sent sent;
    sent.command = command;
    const bool lineNumberReset =
        command.origin == CommandOrigin::Control && command.text.startsWith(QLatin1String("M110"));
    if (lineNumberReset)
        numbering = false; // "M110 N0" itself goes out plain
    if (spoken == Firmware::Marlin && numbering)
        sent.number = nextNumber++;
    writeWire(sent);
    if (lineNumberReset && spoken == Firmware::Marlin && config.marlinChecksums) {
        numbering = true;
        nextNumber = 1;
        queue.forgetHistory();
    }
    tool.observe(command.text);
    queue.sent(sent, config.resendHistory);
    emit commandSent(command.text, command.origin, command.fileLine);
    if (!replyTimer.isActive())
        armReplyTimer();
}

void JobSession::writeWire(Sent& sent)
{
    const QByteArray body = sent.command.text.toLatin1();
    sent.wire = (sent.number >= 0 ? MarlinProtocol::numbered(sent.number, body) : body) + '\n';
    link->write(sent.wire);
}

void JobSession::realtime(char byte)
{
    link->write(QByteArray(1, byte));
}

void JobSession::clearQueues()
{
    queue.clear();
    oksToSkip = 0;
    numbering = false;
    replyTimer.stop();
}

void JobSession::armReplyTimer()
{
    // A cancel keeps its own time, from the feed hold or the reset.
    if (cancelStage != CancelStage::None)
        return;
    // A held GRBL machine takes no new line until it resumes: its silence is no fault.
    if (!queue.hasOutstanding() || held)
        replyTimer.stop();
    else
        replyTimer.start(int(config.replyTimeoutS * 1000));
}
