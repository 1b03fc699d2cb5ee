// The job session's side that listens: acknowledgements, resend requests, reports, alarms,
// greetings and the silence of a machine that stopped answering.
#include "JobSession.h"

#include "GrblProtocol.h"
#include "MarlinProtocol.h"
#include "SerialLink.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSession)

namespace {

bool isAck(const QString& line)
{
    return line == QLatin1String("ok") || line.startsWith(QLatin1String("ok "));
}

} // namespace

void JobSession::acknowledge(bool error, const QString& line)
{
    if (oksToSkip > 0 && !error) {
        --oksToSkip;
        return;
    }
    if (!queue.hasOutstanding()) {
        // Counted, it would make room in the receive buffer that is not there.
        emit noticed(tr("The machine on %1 answered \"%2\" with no command waiting for an answer; it was not "
                        "counted.")
                         .arg(link->portName(), line));
        return;
    }
    const Sent sent = queue.takeOldest();
    if (sent.command.origin == CommandOrigin::Job) {
        ++jobAcked;
        lastAckedLine = sent.command.fileLine;
        job.countLinesOnceFinished();
        emit jobProgress(lastAckedLine, job.lines());
    }
    if (current == SessionState::Connecting && spoken == Firmware::Unknown) {
        // The answer to "M115": Marlin names itself and says "ok"; GRBL knows no M115.
        becomeReady(error && config.machine.firmwareSetting != Firmware::Marlin ? Firmware::Grbl
                                                                                : Firmware::Marlin);
    } else if (error) {
        refused(sent, line);
    }
    // Told after the error, so that whoever sends the next command knows of it first.
    if (sent.command.origin != CommandOrigin::Job)
        emit commandAcknowledged(sent.command.text, sent.command.origin, error);
    armReplyTimer();
    pump();
}

// An error reply. A job line (or a command of the job's own) the machine refused cannot be
// passed: the job stops safely. A manual command's refusal is told; a stop's own commands
// refused (GRBL locked in an alarm refuses even the off-command) only noted.
void JobSession::refused(const Sent& sent, const QString& line)
{
    const int code = GrblProtocol::errorCode(line);
    const QString meaning = code >= 0 ? GrblProtocol::errorMeaning(code) : line;
    if (stopping() || current == SessionState::Alarm) {
        emit noticed(
            tr("The machine on %1 refused \"%2\": %3").arg(link->portName(), sent.command.text, line));
        return;
    }
    if (inJob && sent.command.origin != CommandOrigin::Manual) {
        jobFailed = true;
        const int at = sent.command.fileLine > 0 ? sent.command.fileLine : currentLine();
        const QString text =
            tr("The machine on %1 refused line %2 of %3 (\"%4\"): error %5, %6 The job stopped.")
                .arg(link->portName())
                .arg(at)
                .arg(job.path(), sent.command.text)
                .arg(code)
                .arg(meaning);
        emit errorOccurred(text, at);
        beginStop(Ending::Fault, text);
        return;
    }
    emit errorOccurred(tr("The machine on %1 refused \"%2\": error %3, %4")
                           .arg(link->portName(), sent.command.text)
                           .arg(code)
                           .arg(meaning),
                       sent.command.fileLine);
}

void JobSession::resendFrom(long number)
{
    // A stop sends nothing of the job again: the line is dropped, its "ok" skipped.
    if (stopping()) {
        queue.forgetNumberedFrom(number);
        return;
    }
    auto it = queue.findOutstanding(number);
    if (it == queue.outstandingEnd()) {
        // Only a line still waiting for its "ok" can be asked for again; anything else would
        // run a command twice or skip one.
        QString why;
        if (number >= nextNumber)
            why = tr("line %1, which was never sent").arg(number);
        else if (queue.oldestKept() < 0 || number < queue.oldestKept())
            why = tr("line %1, older than the last %2 lines kept").arg(number).arg(config.resendHistory);
        else
            why = tr("line %1, which it had already acknowledged").arg(number);
        const QString text = tr("The machine on %1 asked again for %2; the job stopped at line %3 of %4.")
                                 .arg(link->portName(), why)
                                 .arg(currentLine())
                                 .arg(job.path());
        emit errorOccurred(text, currentLine());
        beginStop(Ending::Fault, text);
        return;
    }
    for (; it != queue.outstandingEnd(); ++it) {
        if (++it->resends > config.maxResends) {
            const QString text = tr("The machine on %1 refused line %2 of %3 %4 times; the job stopped.")
                                     .arg(link->portName())
                                     .arg(it->command.fileLine)
                                     .arg(job.path())
                                     .arg(it->resends - 1);
            emit errorOccurred(text, it->command.fileLine);
            beginStop(Ending::Fault, text);
            return;
        }
        link->write(it->wire);
    }
}

void JobSession::receive(const QByteArray& bytes)
{
    emit bytesReceived(bytes);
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
    if (spoken == Firmware::Unknown) {
        if (MarlinProtocol::isStartBanner(line) && config.machine.firmwareSetting != Firmware::Grbl)
            becomeReady(Firmware::Marlin);
        else if (GrblProtocol::isBanner(line) && config.machine.firmwareSetting != Firmware::Marlin)
            becomeReady(Firmware::Grbl);
        else if (isAck(line))
            acknowledge(false, line);
        else if (line.startsWith(QLatin1String("error:")))
            acknowledge(true, line);
        return;
    }
    if (spoken == Firmware::Marlin)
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
        onBoardReset(Firmware::Marlin);
        return;
    }
    if (GrblProtocol::isBanner(line)) {
        onBoardReset(Firmware::Grbl);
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
    double at[3];
    if (MarlinProtocol::parsePosition(line, at)) {
        // The answer to a stop's "M114": where the quick stop left the head.
        if (stopping() && inJob)
            noteStopPosition({at[0], at[1], at[2]}, 0);
        return;
    }
    if (line.startsWith(QLatin1String("Error:")) && !MarlinProtocol::isResendCompanion(line)) {
        const QString text = tr("The machine on %1 reports: %2").arg(link->portName(), line.mid(6));
        if (inJob && !stopping()) {
            jobFailed = true;
            const QString stopped =
                text + QLatin1Char(' ') +
                tr("The job stopped at line %1 of %2.").arg(currentLine()).arg(job.path());
            emit errorOccurred(stopped, currentLine());
            beginStop(Ending::Fault, stopped);
        } else {
            emit errorOccurred(text, 0);
        }
    }
    // Temperature reports, echo lines and anything unknown are only shown.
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
        onBoardReset(Firmware::Grbl);
        return;
    }
    if (MarlinProtocol::isStartBanner(line)) {
        onBoardReset(Firmware::Marlin);
        return;
    }
    MachineStatus status;
    if (GrblProtocol::parseStatus(line, &status, wco, &haveWco))
        handleStatus(status);
}

void JobSession::handleStatus(const MachineStatus& status)
{
    emit statusReported(status);
    ++statusReports;
    const QString& s = status.state;
    if (idleAfterQuery >= 0 && statusReports > idleAfterQuery) {
        if (s == QLatin1String("Idle")) {
            idleConfirmed = true;
            replyTimer.stop();
            finishIfDone();
        } else {
            replyTimer.start(int(config.replyTimeoutS * 1000)); // still running its last moves
        }
    }
    if (s.startsWith(QLatin1String("Alarm")) && current == SessionState::Idle)
        setState(SessionState::Alarm);
    else if (s == QLatin1String("Idle") && current == SessionState::Alarm)
        setState(SessionState::Idle);
    // Where the head is, in the job's coordinates (the machine's when no work offset was
    // reported yet).
    if (status.hasWorkPos || status.hasMachinePos) {
        const double* p = status.hasWorkPos ? status.workPos : status.machinePos;
        reportedAt = {p[0], p[1], p[2]};
        haveReportedAt = true;
    }
    if (s == QLatin1String("Hold:0") && hold != Hold::None) {
        heldAt = reportedAt;
        haveHeldAt = haveReportedAt;
        if (hold == Hold::Holding)
            holdComplete();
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
    const bool underWay = inJob || !queue.isEmpty() || stopping();
    // The last report tells where the job stood, at most a poll ago.
    if (inJob && haveReportedAt)
        noteStopPosition(reportedAt, jobCommandsInFlight());
    // GRBL resets itself into the alarm: motion and tool stop, everything queued is dropped.
    clearQueues();
    stopTimer.stop();
    hold = Hold::None;
    resetFor = ResetFor::None;
    resetSent = false;
    emit errorOccurred(text, inJob ? at : 0);
    setState(SessionState::Alarm);
    if (!underWay) {
        endJob(false, text);
        return;
    }
    // The off-command all the same; a locked machine refuses it, which is only noted.
    jobFailed = true;
    ending = Ending::Fault;
    endingReason = text;
    stopEnding = Ending::Fault;
    for (const QString& off : profile().offCommands())
        queue.enqueueFirst({off, CommandOrigin::Control, 0});
    stopTimer.start(config.stopWaitMs);
    pump();
}

// The board greeted again: it was reset (or another firmware started) and forgot everything.
void JobSession::onBoardReset(Firmware greeting)
{
    if (resetSent && greeting == spoken) {
        afterReset();
        return;
    }
    const int at = currentLine();
    const bool underWay = inJob || !queue.isEmpty();
    clearQueues();
    hold = Hold::None;
    resetFor = ResetFor::None;
    resetSent = false;
    stopTimer.stop();
    stopEnding = Ending::None;
    ending = Ending::None;
    if (greeting != spoken) {
        spoken = greeting;
        emit dialectChanged(spoken);
        if (spoken == Firmware::Grbl)
            statusTimer.start(config.statusIntervalMs);
        else
            statusTimer.stop();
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
    // A board that starts over has its tool off; the user's off-command says so all the same.
    if (underWay)
        enqueueOff();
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
    if (idleAfterQuery >= 0 && !stopping()) {
        emit noticed(tr("The machine on %1 did not report itself idle within %2 s of the job's last line.")
                         .arg(link->portName(), seconds));
        idleConfirmed = true;
        finishIfDone();
        return;
    }
    if (!queue.hasOutstanding() || stopping())
        return;
    if (!inJob) {
        emit errorOccurred(tr("No reply from the machine on %1 within %2 s to \"%3\".")
                               .arg(link->portName(), seconds, queue.oldest().command.text),
                           0);
        return;
    }
    const int at = currentLine();
    const QString text = tr("No reply from the machine on %1 within %2 s; the job stopped at line %3 of %4.")
                             .arg(link->portName(), seconds)
                             .arg(at)
                             .arg(job.path());
    emit errorOccurred(text, at);
    jobFailed = true;
    // Marlin: the line never answered is taken as lost, so it cannot hold back the stop's lines
    // or take their answers.
    if (spoken == Firmware::Marlin) {
        queue.forgetOutstanding();
        oksToSkip = 0;
    }
    beginStop(Ending::Fault, text);
}
