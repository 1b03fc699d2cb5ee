#include "JobSession.h"

#include "GrblProtocol.h"
#include "MarlinProtocol.h"
#include "SerialLink.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcSession, "quorvex.session")

namespace {

bool isAck(const QString& line)
{
    return line == QLatin1String("ok") || line.startsWith(QLatin1String("ok "));
}

} // namespace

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
    qRegisterMetaType<Dialect>("Dialect");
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
    return spoken == Dialect::Grbl ? QStringLiteral("$H") : QStringLiteral("G28 X Y");
}

int JobSession::jobCommandsInFlight() const
{
    return int(std::count_if(outstanding.begin(), outstanding.end(),
                             [](const Sent& s) { return s.command.origin == CommandOrigin::Job; }));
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
    spoken = Dialect::Unknown;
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
    spoken = Dialect::Unknown;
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

void JobSession::becomeReady(Dialect dialect)
{
    handshakeTimer.stop();
    if (spoken != dialect) {
        spoken = dialect;
        emit dialectChanged(spoken);
    }
    if (spoken == Dialect::Grbl)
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
    if (current != SessionState::Connecting || spoken != Dialect::Unknown)
        return;
    if (config.firmware == Firmware::Grbl) {
        realtime(GrblProtocol::softReset); // GRBL greets again after a soft reset
        replyTimer.start(int(config.replyTimeoutS * 1000));
        return;
    }
    transmit({QStringLiteral("M115"), CommandOrigin::Control, 0});
}

void JobSession::pollStatus()
{
    if (spoken == Dialect::Grbl && link->isOpen())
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
    if (spoken == Dialect::Marlin && config.marlinChecksums)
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
    if (spoken == Dialect::Grbl && !held) {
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
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [](const Command& c) { return c.origin == CommandOrigin::Job; }),
                  pending.end());
    closing = true;
    closingOk = false;
    closingReason = tr("cancelled at line %1 of %2").arg(currentLine()).arg(job.path());
    setState(SessionState::Stopping);
    if (spoken == Dialect::Grbl) {
        // Hold first and reset once the machine stands, so the position is kept and no alarm follows.
        if (!held)
            realtime(GrblProtocol::feedHold);
        held = true;
        cancelStage = CancelStage::WaitHold;
        replyTimer.start(int(config.replyTimeoutS * 1000));
    } else {
        enqueueOff();
        enqueue(QStringLiteral("G28 X Y"), CommandOrigin::Control);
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
    if (!closing || !pending.empty() || !outstanding.empty() || cancelStage != CancelStage::None)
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
    pending.clear();
    outstanding.clear();
    bytesInFlight = 0;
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
    for (const Sent& s : outstanding)
        if (s.command.origin == CommandOrigin::Job)
            return s.command.fileLine;
    for (const Command& c : pending)
        if (c.origin == CommandOrigin::Job)
            return c.fileLine;
    return lastAckedLine;
}

// ---- The queue ---------------------------------------------------------------------------

void JobSession::enqueue(const QString& text, CommandOrigin origin, int fileLine)
{
    Command command{text, origin, fileLine};
    if (origin == CommandOrigin::Job) {
        pending.push_back(command);
        return;
    }
    // Everything else goes before a job command that waits: it is what the user asked for now.
    auto firstJob = std::find_if(pending.begin(), pending.end(),
                                 [](const Command& c) { return c.origin == CommandOrigin::Job; });
    pending.insert(firstJob, command);
}

void JobSession::enqueueOff()
{
    for (const QString& off : config.offCommands(spoken == Dialect::Grbl))
        enqueue(off, CommandOrigin::Control);
}

bool JobSession::canSend(const Command& next) const
{
    if (outstanding.empty())
        return true;
    // GRBL: as many commands as its receive buffer holds; Marlin: one at a time.
    if (spoken == Dialect::Grbl && config.grblRxBuffer > 1)
        return bytesInFlight + next.text.size() + 1 <= config.grblRxBuffer;
    return false;
}

void JobSession::pump()
{
    if (!link->isOpen() || current == SessionState::Connecting || current == SessionState::Disconnected ||
        cancelStage != CancelStage::None)
        return;
    for (;;) {
        if (pending.empty() && current == SessionState::Running && inJob && !jobDrained) {
            QString text;
            int line = 0;
            if (job.next(&text, &line)) {
                pending.push_back({text, CommandOrigin::Job, line});
            } else {
                jobDrained = closing = closingOk = true;
                setState(SessionState::Stopping);
                enqueueOff();
                if (spoken != Dialect::Grbl)
                    enqueue(QStringLiteral("G28 X Y"), CommandOrigin::Control);
            }
            continue;
        }
        if (pending.empty())
            break;
        const Command& next = pending.front();
        // A job command waits while the job is paused; what is queued before it goes.
        if (next.origin == CommandOrigin::Job && current != SessionState::Running)
            break;
        if (!canSend(next))
            break;
        const Command command = next;
        pending.pop_front();
        transmit(command);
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
    if (spoken == Dialect::Marlin && numbering)
        sent.number = nextNumber++;
    writeWire(sent);
    if (sent.number >= 0) {
        history.push_back(sent);
        while (int(history.size()) > config.resendHistory)
            history.pop_front();
    }
    if (lineNumberReset && spoken == Dialect::Marlin && config.marlinChecksums) {
        numbering = true;
        nextNumber = 1;
        history.clear();
    }
    tool.observe(command.text);
    bytesInFlight += sent.wire.size();
    outstanding.push_back(sent);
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
    pending.clear();
    outstanding.clear();
    history.clear();
    bytesInFlight = 0;
    oksToSkip = 0;
    numbering = false;
    replyTimer.stop();
}

void JobSession::armReplyTimer()
{
    // A held GRBL machine takes no new line until it resumes: its silence is no fault.
    if (outstanding.empty() || held)
        replyTimer.stop();
    else
        replyTimer.start(int(config.replyTimeoutS * 1000));
}

void JobSession::acknowledge(bool error, const QString& line)
{
    if (oksToSkip > 0 && !error) {
        --oksToSkip;
        return;
    }
    if (outstanding.empty()) {
        qCDebug(lcSession) << "acknowledgement without a command:" << line;
        return;
    }
    const Sent sent = outstanding.front();
    outstanding.pop_front();
    bytesInFlight -= sent.wire.size();
    if (sent.command.origin == CommandOrigin::Job) {
        ++jobAcked;
        lastAckedLine = sent.command.fileLine;
        emit jobProgress(lastAckedLine, job.lines());
    }
    if (current == SessionState::Connecting && spoken == Dialect::Unknown) {
        // The answer to "M115": Marlin names itself and says "ok"; GRBL knows no M115.
        becomeReady(error && config.firmware != Firmware::Marlin ? Dialect::Grbl : Dialect::Marlin);
    } else if (error) {
        const int code = GrblProtocol::errorCode(line);
        const QString meaning = code >= 0 ? GrblProtocol::errorMeaning(code) : line;
        if (sent.command.origin == CommandOrigin::Job && current == SessionState::Running) {
            pause();
            emit errorOccurred(
                tr("The machine on %1 refused line %2 of %3 (\"%4\"): error %5, %6 The job is paused.")
                    .arg(link->portName())
                    .arg(sent.command.fileLine)
                    .arg(job.path(), sent.command.text)
                    .arg(code)
                    .arg(meaning),
                sent.command.fileLine);
        } else {
            emit errorOccurred(tr("The machine on %1 refused \"%2\": error %3, %4")
                                   .arg(link->portName(), sent.command.text)
                                   .arg(code)
                                   .arg(meaning),
                               sent.command.fileLine);
        }
    }
    armReplyTimer();
    pump();
}

void JobSession::resendFrom(long number)
{
    auto it = std::find_if(outstanding.begin(), outstanding.end(),
                           [number](const Sent& s) { return s.number == number; });
    if (it == outstanding.end()) {
        // Only a line still waiting for its "ok" can be asked for again; anything else would
        // run a command twice or skip one.
        QString why;
        if (number >= nextNumber)
            why = tr("line %1, which was never sent").arg(number);
        else if (history.empty() || number < history.front().number)
            why = tr("line %1, older than the last %2 lines kept").arg(number).arg(config.resendHistory);
        else
            why = tr("line %1, which it had already acknowledged").arg(number);
        abortJob(tr("The machine on %1 asked again for %2; the job stopped at line %3 of %4.")
                     .arg(link->portName(), why)
                     .arg(currentLine())
                     .arg(job.path()));
        return;
    }
    for (; it != outstanding.end(); ++it) {
        if (++it->resends > config.maxResends) {
            abortJob(tr("The machine on %1 refused line %2 of %3 %4 times; the job stopped.")
                         .arg(link->portName())
                         .arg(it->command.fileLine)
                         .arg(job.path())
                         .arg(it->resends - 1));
            return;
        }
        link->write(it->wire);
    }
}

// ---- Replies -----------------------------------------------------------------------------

void JobSession::receive(const QByteArray& bytes)
{
    for (const QString& line : replies.feed(QString::fromLatin1(bytes)))
        handleLine(line);
}

void JobSession::handleLine(const QString& line)
{
    if (line.trimmed().isEmpty())
        return;
    emit replyReceived(line);
    if (current == SessionState::Disconnected)
        return;
    if (spoken == Dialect::Unknown) {
        if (MarlinProtocol::isStartBanner(line) && config.firmware != Firmware::Grbl)
            becomeReady(Dialect::Marlin);
        else if (GrblProtocol::isBanner(line) && config.firmware != Firmware::Marlin)
            becomeReady(Dialect::Grbl);
        else if (isAck(line))
            acknowledge(false, line);
        else if (line.startsWith(QLatin1String("error:")))
            acknowledge(true, line);
        return;
    }
    if (spoken == Dialect::Marlin)
        handleMarlin(line);
    else
        handleGrbl(line);
}

void JobSession::handleMarlin(const QString& line)
{
    if (isAck(line)) {
        acknowledge(false, line);
        return;
    }
    if (MarlinProtocol::isStartBanner(line)) {
        onBoardReset(Dialect::Marlin);
        return;
    }
    if (GrblProtocol::isBanner(line)) {
        onBoardReset(Dialect::Grbl);
        return;
    }
    const long resend = MarlinProtocol::resendRequest(line);
    if (resend >= 0) {
        ++oksToSkip;
        armReplyTimer();
        resendFrom(resend);
        return;
    }
    if (MarlinProtocol::isBusy(line)) {
        armReplyTimer();
        return;
    }
    if (line.startsWith(QLatin1String("Error:")) && !MarlinProtocol::isResendCompanion(line))
        emit errorOccurred(tr("The machine on %1 reports: %2").arg(link->portName(), line.mid(6)),
                           inJob ? currentLine() : 0);
    // Temperature and position reports, echo lines and anything unknown are only shown.
}

void JobSession::handleGrbl(const QString& line)
{
    if (isAck(line)) {
        acknowledge(false, line);
        return;
    }
    if (line.startsWith(QLatin1String("error:"))) {
        acknowledge(true, line);
        return;
    }
    if (line.startsWith(QLatin1String("ALARM:"))) {
        handleAlarm(line);
        return;
    }
    if (GrblProtocol::isBanner(line)) {
        onBoardReset(Dialect::Grbl);
        return;
    }
    if (MarlinProtocol::isStartBanner(line)) {
        onBoardReset(Dialect::Marlin);
        return;
    }
    MachineStatus status;
    if (GrblProtocol::parseStatus(line, &status, wco, &haveWco))
        handleStatus(status);
}

void JobSession::handleStatus(const MachineStatus& status)
{
    emit statusReported(status);
    const QString& s = status.state;
    if (s.startsWith(QLatin1String("Alarm")) && current == SessionState::Idle)
        setState(SessionState::Alarm);
    else if (s == QLatin1String("Idle") && current == SessionState::Alarm)
        setState(SessionState::Idle);
    if (cancelStage == CancelStage::WaitHold &&
        (s == QLatin1String("Hold:0") || s == QLatin1String("Idle"))) {
        realtime(GrblProtocol::softReset);
        cancelStage = CancelStage::WaitReset;
        replyTimer.start(int(config.replyTimeoutS * 1000));
    }
    // A machine that is moving is working through its buffer, however long a move takes.
    if (s == QLatin1String("Run") || s.startsWith(QLatin1String("Jog")) || s == QLatin1String("Home"))
        armReplyTimer();
}

void JobSession::handleAlarm(const QString& line)
{
    const int code = GrblProtocol::alarmCode(line);
    const int at = currentLine();
    QString text = tr("The machine on %1 raised alarm %2: %3")
                       .arg(link->portName())
                       .arg(code)
                       .arg(code >= 0 ? GrblProtocol::alarmMeaning(code) : line);
    if (inJob)
        text += tr(" The job stopped at line %1 of %2.").arg(at).arg(job.path());
    // The machine locks itself and drops what it had: nothing queued is answered any more.
    clearQueues();
    cancelStage = CancelStage::None;
    held = false;
    emit errorOccurred(text, inJob ? at : 0);
    endJob(false, text);
    setState(SessionState::Alarm);
}

// The board greeted again: it was reset (or another firmware started) and forgot everything.
void JobSession::onBoardReset(Dialect greeting)
{
    const bool expected = cancelStage == CancelStage::WaitReset && greeting == spoken;
    const int at = currentLine();
    clearQueues();
    held = false;
    cancelStage = CancelStage::None;
    if (greeting != spoken) {
        spoken = greeting;
        emit dialectChanged(spoken);
        if (spoken == Dialect::Grbl)
            statusTimer.start(config.statusIntervalMs);
        else
            statusTimer.stop();
    }
    if (expected) {
        // The cancel's soft reset: the machine stands where the hold left it; switch the tool off.
        enqueueOff();
        pump();
        return;
    }
    if (inJob) {
        const QString text = tr("The machine on %1 restarted; the job stopped at line %2 of %3.")
                                 .arg(link->portName())
                                 .arg(at)
                                 .arg(job.path());
        emit errorOccurred(text, at);
        endJob(false, text);
    }
    setState(SessionState::Idle);
    pump();
}

void JobSession::replyTimedOut()
{
    const QString seconds = QString::number(config.replyTimeoutS);
    if (current == SessionState::Connecting) {
        emit errorOccurred(tr("No answer from the machine on %1 within %2 s.").arg(link->portName(), seconds),
                           0);
        return;
    }
    if (cancelStage == CancelStage::WaitHold) {
        // No status says the hold is complete; the machine has stood long enough.
        realtime(GrblProtocol::softReset);
        cancelStage = CancelStage::WaitReset;
        replyTimer.start(int(config.replyTimeoutS * 1000));
        return;
    }
    if (cancelStage == CancelStage::WaitReset) {
        clearQueues();
        cancelStage = CancelStage::None;
        held = false;
        const QString text = tr("The machine on %1 did not greet again within %2 s after its reset.")
                                 .arg(link->portName(), seconds);
        emit errorOccurred(text, 0);
        endJob(false, text);
        setState(SessionState::Idle);
        return;
    }
    if (outstanding.empty())
        return;
    const int at = currentLine();
    if (current == SessionState::Running) {
        pause();
        replyTimer.stop(); // told once; the user decides what follows
        emit errorOccurred(
            tr("No reply from the machine on %1 within %2 s; the job is paused at line %3 of %4.")
                .arg(link->portName(), seconds)
                .arg(at)
                .arg(job.path()),
            at);
    } else {
        emit errorOccurred(tr("No reply from the machine on %1 within %2 s to \"%3\".")
                               .arg(link->portName(), seconds, outstanding.front().command.text),
                           0);
    }
}
