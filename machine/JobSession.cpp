/*
 * Drives one serial connection to a GRBL or Marlin controller: it detects the firmware, queues
 * manual, control and job commands, and sends them only as fast as the firmware can take them. The
 * session moves through the SessionState values, and pump is the one place that moves queued
 * commands to the link; most handlers change state and then call it. During a job, lines are read
 * from the file on demand and every sent job line is recorded in the trail. A pause or restart
 * uses the trail's continuation to bring back the head and modal state before more lines go out.
 * Single-shot timers bound the handshake, each reply, a hold and a stop, while a repeating one
 * polls GRBL's status.
 */
#include "JobSession.h"

#include "GrblProtocol.h"
#include "JobReturn.h"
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
    // Reached only for a value outside the listed enumerators.
    return QString();
}

namespace {

// The tool as the profile switches it, for reading the job's lines.
// How often a job waiting for its growing file looks for more of it.
constexpr int growthPollMs = 15;

// Gives the job reader the profile's tool-on and tool-off commands, so it can tell which job lines
// switch the tool.
GcodeReadSettings readSettings(const MachineProfile& profile)
{
    GcodeReadSettings read;
    read.toolOnCommands << profile.toolOn();
    read.toolOffCommands << profile.offCommands();
    return read;
}

} // namespace

JobSession::JobSession(SerialLink* serialLink, QObject* parent) : QObject(parent), link(serialLink)
{
    // Registration lets these types travel through queued signal connections, such as to a
    // receiver in another thread.
    qRegisterMetaType<SessionState>("SessionState");
    qRegisterMetaType<Firmware>("Firmware");
    qRegisterMetaType<CommandOrigin>("CommandOrigin");
    qRegisterMetaType<JobSummary>("JobSummary");
    qRegisterMetaType<MachineStatus>("MachineStatus");
    qRegisterMetaType<LinkSettings>("LinkSettings");
    qRegisterMetaType<GrowingFilePtr>("GrowingFilePtr");
    handshakeTimer.setSingleShot(true);
    growthTimer.setSingleShot(true);
    growthTimer.setInterval(growthPollMs);
    replyTimer.setSingleShot(true);
    stopTimer.setSingleShot(true);
    connect(&handshakeTimer, &QTimer::timeout, this, &JobSession::handshakeSilence);
    connect(&replyTimer, &QTimer::timeout, this, &JobSession::replyTimedOut);
    // The status timer is the only one left repeating: it keeps polling GRBL until it is stopped.
    connect(&statusTimer, &QTimer::timeout, this, &JobSession::pollStatus);
    connect(&stopTimer, &QTimer::timeout, this, &JobSession::stopTimedOut);
    connect(&growthTimer, &QTimer::timeout, this, &JobSession::pump);
    connect(link, &SerialLink::opened, this, &JobSession::linkOpened);
    connect(link, &SerialLink::closed, this, &JobSession::linkClosed);
    connect(link, &SerialLink::lost, this, &JobSession::linkLost);
    connect(link, &SerialLink::received, this, &JobSession::receive);
    // A link that was already open before the session existed still gets the handshake.
    if (link->isOpen())
        linkOpened();
}

JobSession::~JobSession()
{
    if (inJob && job.growingFile())
        job.growingFile()->cancel();
    // Nothing is written unless the link is open and a job, queued commands or a stop are under
    // way.
    if (!link->isOpen() || (!inJob && queue.isEmpty() && !stopping()))
        return;
    // GRBL gets a feed hold and then a soft reset as real-time bytes; Marlin gets its quick stop
    // M410 followed by the profile's tool-off lines.
    if (spoken == Firmware::Grbl) {
        QByteArray stop;
        stop += GrblProtocol::feedHold;
        stop += GrblProtocol::softReset;
        link->write(stop);
    } else {
        QByteArray lines = "M410\n";
        for (const QString& off : profile().offCommands())
            lines += off.toLatin1() + '\n';
        link->write(lines);
    }
    // Waits up to 200 ms so the stop bytes are written before the session goes away.
    link->waitWritten(200);
}

void JobSession::setSettings(const LinkSettings& settings)
{
    // Both counts are clamped to at least 1. A receive buffer of 1 turns byte counting off,
    // because canSend, start and sendManual only count when it is above 1. An invalid reply
    // timeout falls back to 30 seconds.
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

void JobSession::setState(SessionState state)
{
    // Emits stateChanged only on a real change, so repeated calls with the same state stay silent.
    if (current == state)
        return;
    current = state;
    qCDebug(lcSession) << "state" << sessionStateName(state);
    emit stateChanged(state);
}

// ---- The connection ------------------------------------------------------------------------

void JobSession::openPort(const QString& name)
{
    if (!link->open(name))
        emit portOpenFailed(name, link->errorString());
}

void JobSession::closePort()
{
    if (!link->isOpen())
        return;
    // With work under way, the close waits for the stop: finishIfDone closes the port once
    // closeWhenStopped is set. A stop that is already running is not started again.
    if (inJob || !queue.isEmpty() || stopping()) {
        closeWhenStopped = true;
        if (!stopping())
            beginStop(Ending::Interrupted, tr("the port %1 was closed").arg(link->portName()));
        return;
    }
    link->close();
}

void JobSession::linkOpened()
{
    // A fresh connection forgets every queued command, hold, reset and offset of the last one; the
    // firmware stays unknown until it greets.
    clearQueues();
    replies.clear();
    spoken = Firmware::Unknown;
    hold = Hold::None;
    resetFor = ResetFor::None;
    resetSent = false;
    stopEnding = Ending::None;
    closeWhenStopped = false;
    haveWco = haveHeldAt = haveReportedAt = false;
    emit portOpened(link->portName());
    emit dialectChanged(spoken);
    setState(SessionState::Connecting);
    // If no greeting arrives within handshakeMs, handshakeSilence prompts the board.
    handshakeTimer.start(config.handshakeMs);
}

void JobSession::linkClosed()
{
    // The message reads currentLine from the queue, so it is built before clearQueues empties it.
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
    stopTimer.stop();
    stopEnding = Ending::None;
    ending = Ending::None;
    resetFor = ResetFor::None;
    resetSent = false;
    hold = Hold::None;
    spoken = Firmware::Unknown;
    emit dialectChanged(spoken);
    setState(SessionState::Disconnected);
    emit portClosed();
}

// Reports the loss with the job's line, and adds a warning when work was under way. underWay is
// read before endJob clears inJob. Because endJob runs first, linkClosed finds no job and does not
// report it a second time.
void JobSession::linkLost(const QString& reason)
{
    // Nothing reaches the machine any more: it runs out what it has, maybe with the tool on.
    const bool underWay = inJob || !queue.isEmpty() || stopping();
    QString text = inJob ? tr("The port %1 was lost (%2); the job stopped at line %3 of %4.")
                               .arg(link->portName(), reason)
                               .arg(currentLine())
                               .arg(job.path())
                         : tr("The port %1 is no longer available: %2.").arg(link->portName(), reason);
    if (underWay)
        text += QLatin1Char(' ') +
                tr("Nothing more can be sent: the machine may still be running its last moves with the tool "
                   "on: switch it off.");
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
    // Only GRBL is polled for status; a session that turns out to speak Marlin stops the polling.
    if (spoken == Firmware::Grbl)
        statusTimer.start(config.statusIntervalMs);
    else
        statusTimer.stop();
    if (current == SessionState::Connecting)
        setState(SessionState::Idle);
    // Sends whatever was queued while the session was connecting.
    pump();
}

// No greeting within the handshake time: the board did not reset when the port opened.
void JobSession::handshakeSilence()
{
    // Ignored once a greeting has arrived or the session has left Connecting.
    if (current != SessionState::Connecting || spoken != Firmware::Unknown)
        return;
    // For a GRBL profile, the reply timer bounds the wait for the new greeting.
    if (config.machine.firmwareSetting == Firmware::Grbl) {
        realtime(GrblProtocol::softReset); // GRBL greets again after a soft reset
        replyTimer.start(int(config.replyTimeoutS * 1000));
        return;
    }
    // Any other firmware is sent M115, whose reply can identify it.
    transmit({QStringLiteral("M115"), CommandOrigin::Control, 0});
}

void JobSession::pollStatus()
{
    if (spoken == Firmware::Grbl && link->isOpen()) {
        realtime(GrblProtocol::statusQuery);
        // Counted so that finishIfDone can note which query it is waiting on.
        ++statusQueries;
    }
}

// ---- The job -----------------------------------------------------------------------------

bool JobSession::refuseStart(const QString& file, const QString& text, int fileLine)
{
    emit errorOccurred(text, fileLine);
    emit startRefused(file);
    return false;
}

bool JobSession::start(const QString& file, int fromLine)
{
    // Only an idle, open connection takes a job. Every refusal after this check emits
    // errorOccurred and startRefused.
    if (current != SessionState::Idle || !link->isOpen())
        return false;
    if (fromLine < 1)
        return refuseStart(
            file,
            tr("Line %1 is not a line of %2: lines count from 1; nothing was sent.").arg(fromLine).arg(file),
            0);
    // GRBL: a line longer than its receive buffer could never be sent whole.
    const bool counted = spoken == Firmware::Grbl && config.grblRxBuffer > 1;
    // The newline takes one byte of the buffer: with 128 bytes, a line may hold 127. That is why
    // the message reports the length plus one, to compare it with the buffer.
    if (!job.LoadFile(file, counted ? config.grblRxBuffer - 1 : 0))
        return refuseStart(file, tr("Cannot open %1: %2.").arg(file, job.errorString()), 0);
    if (job.nulLine() > 0)
        return refuseStart(
            file, tr("%1 holds a NUL byte at line %2; nothing was sent.").arg(file).arg(job.nulLine()),
            job.nulLine());
    if (job.longCommandLine() > 0)
        return refuseStart(
            file,
            tr("Line %1 of %2 is %3 bytes long, more than the %4 bytes of the machine's receive "
               "buffer; nothing was sent.")
                .arg(job.longCommandLine())
                .arg(file)
                .arg(job.longCommandLength() + 1)
                .arg(config.grblRxBuffer),
            job.longCommandLine());
    if (fromLine > 1 && fromLine > job.lines())
        return refuseStart(file,
                           tr("%1 has %2 lines; line %3 is beyond its end; nothing was sent.")
                               .arg(file)
                               .arg(job.lines())
                               .arg(fromLine),
                           0);
    const MachineProfile machine = profile();
    resetTrail(machine);
    // The lines before the chosen one are read for their state only.
    QString first;
    int line = 0;
    int skipped = 0;
    bool found = false;
    // Lines before fromLine go only to the trail, so that their modal state is known; the first
    // line at or after fromLine is kept in first.
    while (job.next(&first, &line)) {
        if (line >= fromLine) {
            found = true;
            break;
        }
        trail.skip(first.toLatin1());
        ++skipped;
    }
    if (!found)
        return refuseStart(
            file,
            fromLine > 1
                ? tr("%1 holds no command from line %2 on; nothing was sent.").arg(file).arg(fromLine)
                : tr("%1 holds no command; nothing was sent.").arg(file),
            0);
    openJob();
    // After skipped lines, the head returns with the tool off to where those lines left it, in
    // their modal state. When starting from the first line, only absolute coordinates are set.
    if (skipped > 0) {
        enqueueOff();
        enqueueReturn(trail.afterSent());
    } else {
        enqueue(QStringLiteral("G90"), CommandOrigin::Control);
    }
    // Recorded before the line is queued, so transmit can give the trail this line's place in the
    // file.
    waitingPlace = job.lastCommandPlace();
    enqueue(first, CommandOrigin::Job, line);
    setState(SessionState::Running);
    pump();
    return true;
}

void JobSession::resetTrail(const MachineProfile& machine)
{
    trail.reset(readSettings(machine), ToolTracker({machine.toolOn()}, machine.offCommands()));
}

void JobSession::openJob()
{
    inJob = true;
    jobDrained = jobFailed = false;
    ending = Ending::None;
    endingReason.clear();
    jobAcked = lastAckedLine = lastSentLine = 0;
    haveStoppedAt = resumeAsked = idleConfirmed = false;
    idleAfterQuery = -1;
    jobClock.start();
    // With Marlin checksums, line numbering restarts at 0 before any job line is numbered.
    if (spoken == Firmware::Marlin && config.marlinChecksums)
        enqueue(QStringLiteral("M110 N0"), CommandOrigin::Control);
}

bool JobSession::pause()
{
    // Refused once the job is already ending.
    if (current != SessionState::Running || ending != Ending::None)
        return false;
    setState(SessionState::Paused);
    replyTimer.stop();
    // GRBL gets a feed hold, and stopTimer bounds the wait for it. For Marlin, the tool-off lines
    // go straight into the queue, and pump sends them while the job lines wait.
    if (spoken == Firmware::Grbl) {
        spindleStopSent = false;
        holdMachine();
        stopTimer.start(config.holdWaitMs);
    } else {
        for (const QString& off : profile().offCommands())
            queue.enqueue({off, CommandOrigin::Control, 0});
    }
    pump();
    return true;
}

bool JobSession::resume()
{
    if (current != SessionState::Paused)
        return false;
    // A reset of the pause, or its hold, still under way: Resume follows when it is done.
    if (resetFor == ResetFor::Pause || (hold == Hold::Holding && !haveStoppedAt)) {
        resumeAsked = true;
        return true;
    }
    resumeAsked = false;
    setState(SessionState::Running);
    if (spoken == Firmware::Grbl && !haveStoppedAt) {
        // Still in the completed hold: the cycle start brings the tool back as it was.
        realtime(GrblProtocol::cycleStart);
        hold = Hold::None;
        statusTimer.start(config.statusIntervalMs);
    } else {
        // Otherwise the machine was stopped or reset: the job goes on from where the stop found
        // it, or else from just after the last sent line.
        continueFrom(haveStoppedAt ? stoppedAt : trail.afterSent());
        haveStoppedAt = false;
    }
    armReplyTimer();
    pump();
    return true;
}

bool JobSession::cancel()
{
    if (current != SessionState::Running && current != SessionState::Paused &&
        current != SessionState::Stopping)
        return false;
    return beginStop(Ending::Cancelled, tr("cancelled at line %1 of %2").arg(stopLine()).arg(job.path()));
}

bool JobSession::stopSafely(const QString& why)
{
    if (current == SessionState::Disconnected || current == SessionState::Connecting)
        return false;
    if (stopping()) {
        emit noticed(tr("Already stopping safely: the tool is being switched off."));
        return false;
    }
    // With no job and nothing queued, there is nothing to stop.
    if (!inJob && queue.isEmpty())
        return false;
    return beginStop(Ending::Interrupted,
                     inJob ? tr("%1 at line %2 of %3").arg(why).arg(stopLine()).arg(job.path()) : why);
}

bool JobSession::sendManual(const QString& command)
{
    const bool allowed =
        current == SessionState::Idle || current == SessionState::Paused || current == SessionState::Alarm;
    const QString text = command.trimmed();
    if (!allowed || text.isEmpty() || !link->isOpen())
        return false;
    // The newline is counted too: with a 128-byte buffer, a 128-character command needs 129 bytes
    // and is refused.
    if (spoken == Firmware::Grbl && config.grblRxBuffer > 1 && text.size() + 1 > config.grblRxBuffer) {
        emit errorOccurred(
            tr("\"%1\" is longer than the %2 bytes of the machine's receive buffer; it was not sent.")
                .arg(text)
                .arg(config.grblRxBuffer),
            0);
        return false;
    }
    enqueue(text, CommandOrigin::Manual);
    // A held GRBL machine runs no manual command: the pause becomes a stop in the hold.
    if (current == SessionState::Paused && spoken == Firmware::Grbl && !haveStoppedAt &&
        resetFor == ResetFor::None) {
        // Set before the reset or its wait, so a second manual command does not start another one.
        resetFor = ResetFor::Pause;
        if (hold == Hold::Held)
            softReset(ResetFor::Pause);
        else
            stopTimer.start(config.holdWaitMs);
    }
    pump();
    return true;
}

// Goes on from a continuation: the head back with the tool off, the modal state again, then the
// job's lines from the continuation's line.
void JobSession::continueFrom(const JobContinuation& from)
{
    // A continuation taken from sent lines drops the job lines queued but not yet sent, seeks the
    // file back to its place, and lets pump read the file again.
    if (from.fromSent) {
        queue.dropWaitingJobCommands();
        job.seek(from.place);
        jobDrained = false;
    }
    trail.restart(from);
    enqueueOff();
    enqueueReturn(from);
}

void JobSession::finishIfDone()
{
    // Waits while commands remain, while a hold is completing or while a reset is pending.
    if (ending == Ending::None || !queue.isEmpty() || hold == Hold::Holding || resetFor != ResetFor::None)
        return;
    // A finished GRBL job waits for the machine to report idle. One query is sent and its count
    // kept, and the reply timer bounds the wait; later calls return until idleConfirmed is set.
    if (ending == Ending::Finished && spoken == Firmware::Grbl && inJob && !idleConfirmed) {
        if (idleAfterQuery < 0) {
            idleAfterQuery = statusQueries;
            pollStatus();
            replyTimer.start(int(config.replyTimeoutS * 1000));
        }
        return;
    }
    idleAfterQuery = -1;
    stopTimer.stop();
    stopEnding = Ending::None;
    // A job counts as successful only when it ran to its end with no failure.
    endJob(ending == Ending::Finished && !jobFailed, endingReason);
    ending = Ending::None;
    // An alarm stays shown rather than turning into Idle.
    if (current != SessionState::Alarm)
        setState(SessionState::Idle);
    if (spoken == Firmware::Grbl)
        statusTimer.start(config.statusIntervalMs);
    // A close that was asked for during the job happens now.
    if (closeWhenStopped) {
        closeWhenStopped = false;
        link->close();
    }
}

void JobSession::endJob(bool ok, const QString& reason)
{
    if (!inJob)
        return;
    JobSummary summary;
    summary.file = job.path();
    summary.commands = jobAcked;
    summary.lastLine = lastAckedLine;
    summary.durationMs = jobClock.isValid() ? jobClock.elapsed() : 0;
    summary.ok = ok;
    summary.reason = ok ? QString() : reason;
    // Computed while inJob and haveStoppedAt still hold, since both are cleared next.
    summary.stopLine = ok ? 0 : stopLine();
    inJob = false;
    haveStoppedAt = false;
    growthTimer.stop();
    if (job.growingFile())
        job.growingFile()->cancel();
    emit jobFinished(summary);
}

int JobSession::currentLine() const
{
    // The oldest job line still awaiting its reply, or else the last one acknowledged.
    const int line = queue.firstJobLine();
    return line > 0 ? line : lastAckedLine;
}

// The line a new start goes on from: where a stop or a pause found the machine, else the first
// job line not acknowledged, else the next one to send.
int JobSession::stopLine() const
{
    if (haveStoppedAt)
        return stoppedAt.fromSent ? stoppedAt.fileLine : lastSentLine + 1;
    const int outstanding = queue.firstJobLine();
    if (outstanding > 0)
        return outstanding;
    const int waiting = queue.waitingJobLine();
    return waiting > 0 ? waiting : lastSentLine + 1;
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

void JobSession::enqueueReturn(const JobContinuation& to)
{
    for (const QString& command : JobReturn::commands(to, profile()))
        enqueue(command, CommandOrigin::Control);
}

// Takes the next line of the file into the queue; false once the file is used up, or when a
// growing file has failed or has no line ready (see jobLineMissing).
bool JobSession::takeJobLine()
{
    // A growing file that has reported a failure yields no more lines.
    if (job.growingFile() && !job.growingFile()->failure().isEmpty())
        return false;
    QString text;
    int line = 0;
    if (!job.next(&text, &line))
        return false;
    waitingPlace = job.lastCommandPlace();
    enqueue(text, CommandOrigin::Job, line);
    return true;
}

bool JobSession::canSend(const Command& next) const
{
    // GRBL: only what fits in what is free of its receive buffer; Marlin: one at a time.
    if (spoken == Firmware::Grbl && config.grblRxBuffer > 1)
        return queue.bytesInFlight() + next.text.toLatin1().size() + 1 <= config.grblRxBuffer;
    return !queue.hasOutstanding();
}

void JobSession::pump()
{
    if (!link->isOpen() || current == SessionState::Connecting || current == SessionState::Disconnected)
        return;
    // A held GRBL machine keeps what it is given until the cycle start, and a reset on its way
    // would drop it: nothing goes out until the hold ends or the machine greets again.
    if (resetFor != ResetFor::None || (spoken == Firmware::Grbl && hold != Hold::None))
        return;
    for (;;) {
        // The file is read only when nothing waits, one job line at a time, and only while the job
        // runs and is not ending.
        if (!queue.hasWaiting() && current == SessionState::Running && inJob && !jobDrained &&
            ending == Ending::None) {
            if (!takeJobLine()) {
                if (!job.usedUp()) {
                    if (jobLineMissing())
                        return; // a stop began, and sent what it had to
                    break;
                }
                // At the end of the file, the job ends with the tool off and the profile's closing
                // commands; finishIfDone completes it once the queue is empty.
                jobDrained = true;
                ending = Ending::Finished;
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
    // Runs after every pass, so an ending completes as soon as its conditions hold.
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
    // Only Marlin lines carry numbers, and only while numbering is on.
    if (spoken == Firmware::Marlin && numbering)
        sent.number = nextNumber++;
    writeWire(sent);
    // After M110, and with Marlin checksums on, numbering restarts at 1 and the resend history is
    // forgotten, since the old numbers no longer match.
    if (lineNumberReset && spoken == Firmware::Marlin && config.marlinChecksums) {
        numbering = true;
        nextNumber = 1;
        queue.forgetHistory();
    }
    // Job lines go into the trail with the place recorded when they were read, so a later
    // continuation can seek back to them.
    if (command.origin == CommandOrigin::Job) {
        trail.sent(command.text.toLatin1(), command.fileLine, waitingPlace);
        lastSentLine = command.fileLine;
    }
    queue.sent(sent, config.resendHistory);
    emit commandSent(command.text, command.origin, command.fileLine);
    // A reply timer that is already running keeps its deadline.
    if (!replyTimer.isActive())
        armReplyTimer();
}

void JobSession::writeWire(Sent& sent)
{
    const QByteArray body = sent.command.text.toLatin1();
    // The exact bytes sent, any line number included, stay with the record handed to the queue's
    // history.
    sent.wire = (sent.number >= 0 ? MarlinProtocol::numbered(sent.number, body) : body) + '\n';
    link->write(sent.wire);
}

// A real-time byte: acted on at once and never counted in the receive buffer.
void JobSession::realtime(char byte)
{
    // Bypasses the queue and the byte count, so it goes out even while pump is blocked by a hold
    // or a reset.
    link->write(QByteArray(1, byte));
}

void JobSession::clearQueues()
{
    queue.clear();
    // Skipped replies and line numbering start over together with the emptied queue.
    oksToSkip = 0;
    numbering = false;
    replyTimer.stop();
}

void JobSession::armReplyTimer()
{
    // A stop keeps its own time; a paused or held machine owes no answer.
    if (!queue.hasOutstanding() || hold != Hold::None || current == SessionState::Paused || stopping() ||
        resetFor != ResetFor::None)
        replyTimer.stop();
    else
        replyTimer.start(int(config.replyTimeoutS * 1000));
}
