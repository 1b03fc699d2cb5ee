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
        qCDebug(lcSession) << "acknowledgement without a command:" << line;
        return;
    }
    const Sent sent = queue.takeOldest();
    if (sent.command.origin == CommandOrigin::Job) {
        ++jobAcked;
        lastAckedLine = sent.command.fileLine;
        emit jobProgress(lastAckedLine, job.lines());
    }
    if (current == SessionState::Connecting && spoken == Firmware::Unknown) {
        // The answer to "M115": Marlin names itself and says "ok"; GRBL knows no M115.
        becomeReady(error && config.machine.firmwareSetting != Firmware::Marlin ? Firmware::Grbl : Firmware::Marlin);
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
        abortJob(tr("The machine on %1 asked again for %2; the job stopped at line %3 of %4.")
                     .arg(link->portName(), why)
                     .arg(currentLine())
                     .arg(job.path()));
        return;
    }
    for (; it != queue.outstandingEnd(); ++it) {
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
void JobSession::onBoardReset(Firmware greeting)
{
    const bool expected = cancelStage == CancelStage::WaitReset && greeting == spoken;
    const int at = currentLine();
    clearQueues();
    held = false;
    cancelStage = CancelStage::None;
    if (greeting != spoken) {
        spoken = greeting;
        emit dialectChanged(spoken);
        if (spoken == Firmware::Grbl)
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
    if (!queue.hasOutstanding())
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
                               .arg(link->portName(), seconds, queue.oldest().command.text),
                           0);
    }
}
