// The job session's safe stop, the one way every ending takes, and GRBL's feed hold and soft
// reset, which Pause shares with it.
#include "JobSession.h"

#include "GrblProtocol.h"
#include "SerialLink.h"

bool JobSession::beginStop(Ending why, const QString& reason)
{
    if (stopping() || !link->isOpen())
        return false;
    stopEnding = why;
    ending = why;
    // Its writer stops at once, not when the machine is done stopping.
    if (inJob && job.growingFile())
        job.growingFile()->cancel();
    endingReason = reason;
    idleAfterQuery = -1;
    resumeAsked = false;
    replyTimer.stop();
    queue.dropWaiting();
    setState(SessionState::Stopping);
    if (spoken == Firmware::Grbl) {
        if (resetFor != ResetFor::None) {
            // The pause's reset is on its way already: it serves the stop.
            resetFor = ResetFor::Stop;
        } else if (hold == Hold::Held) {
            softReset(ResetFor::Stop);
        } else {
            holdMachine();
            stopTimer.start(config.holdWaitMs);
        }
    } else {
        stopMarlin();
        if (why == Ending::Cancelled)
            enqueueClosing();
    }
    pump();
    return true;
}

// Marlin takes an unnumbered line at any time, and a few short ones fit in its receive buffer:
// they go at once, even while a line waits for its answer, so a lost numbered line cannot hold
// them back. "M410" drops the planned moves, "M114" tells where the head stopped, and the
// off-commands come last.
void JobSession::stopMarlin()
{
    numbering = false;
    QStringList lines{QStringLiteral("M410")};
    if (inJob && !haveStoppedAt)
        lines << QStringLiteral("M114");
    lines << profile().offCommands();
    for (const QString& text : lines) {
        Sent sent;
        sent.command = {text, CommandOrigin::Control, 0};
        writeWire(sent);
        queue.sent(sent, config.resendHistory);
        emit commandSent(text, CommandOrigin::Control, 0);
    }
    stopTimer.start(config.stopWaitMs);
}

void JobSession::holdMachine()
{
    if (hold == Hold::None) {
        realtime(GrblProtocol::feedHold);
        hold = Hold::Holding;
        haveHeldAt = false;
    }
    // Asked often until the hold is complete: the stop's latency is this interval at most.
    statusTimer.start(config.holdStatusMs);
    pollStatus();
}

void JobSession::holdComplete()
{
    hold = Hold::Held;
    statusTimer.start(config.statusIntervalMs);
    if (resetFor != ResetFor::None || stopping()) {
        softReset(resetFor != ResetFor::None ? resetFor : ResetFor::Stop);
        return;
    }
    if (current != SessionState::Paused)
        return;
    // Paused: the spindle-stop override switches off a spindle, and a laser in constant power,
    // until the cycle start.
    if (!spindleStopSent) {
        realtime(GrblProtocol::spindleStop);
        spindleStopSent = true;
    }
    if (resumeAsked)
        resume();
}

void JobSession::noteStopPosition(const GcodePoint& at, int unacknowledged)
{
    if (haveStoppedAt)
        return;
    stoppedAt = trail.at(at, unacknowledged, config.plannerBlocks);
    haveStoppedAt = true;
}

// A soft reset in a completed hold: GRBL keeps the position and forgets its buffer and planner.
// Where the job stood is taken from the hold's position before the answers to its lines go.
void JobSession::softReset(ResetFor purpose)
{
    resetFor = purpose;
    if (inJob && !haveStoppedAt) {
        if (haveHeldAt) {
            noteStopPosition(heldAt, jobCommandsInFlight());
        } else {
            stoppedAt = trail.unconfirmed(jobCommandsInFlight(), config.plannerBlocks);
            haveStoppedAt = true;
        }
    }
    realtime(GrblProtocol::softReset);
    resetSent = true;
    stopTimer.start(config.stopWaitMs);
    replyTimer.stop();
}

void JobSession::afterReset()
{
    const ResetFor purpose = resetFor;
    resetFor = ResetFor::None;
    resetSent = false;
    hold = Hold::None;
    spindleStopSent = false;
    stopTimer.stop();
    // Everything sent is gone from the machine; a job line not sent yet stays for the pause.
    queue.forgetOutstanding();
    oksToSkip = 0;
    statusReports = statusQueries; // queries sent before the reset go unanswered
    statusTimer.start(config.statusIntervalMs);
    const QStringList off = profile().offCommands();
    for (auto it = off.rbegin(); it != off.rend(); ++it)
        queue.enqueueFirst({*it, CommandOrigin::Control, 0});
    if (purpose == ResetFor::Stop) {
        if (stopEnding == Ending::Cancelled)
            enqueueClosing();
        stopTimer.start(config.stopWaitMs);
    } else if (resumeAsked) {
        resume();
    }
    pump();
}

void JobSession::stopTimedOut()
{
    const QString port = link->portName();
    if (hold == Hold::Holding && !resetSent && resetFor == ResetFor::None && !stopping()) {
        // A pause whose hold never reported itself complete: GRBL takes the override in a hold
        // still slowing down too, and acts on it once the machine stands.
        if (!spindleStopSent) {
            realtime(GrblProtocol::spindleStop);
            spindleStopSent = true;
            emit noticed(tr("The machine on %1 did not report its hold complete within %2 ms; the tool is "
                            "switched off all the same.")
                             .arg(port)
                             .arg(config.holdWaitMs));
        }
        return;
    }
    if (hold == Hold::Holding && !resetSent) {
        // No report said the hold is complete: the tool matters more than the position.
        emit noticed(
            tr("The machine on %1 did not report its hold complete within %2 ms; it is reset all the "
               "same.")
                .arg(port)
                .arg(config.holdWaitMs));
        softReset(resetFor != ResetFor::None ? resetFor : ResetFor::Stop);
        return;
    }
    if (resetSent) {
        const QString text =
            tr("The machine on %1 did not greet again within %2 ms after its reset: the tool "
               "may still be on: switch it off.")
                .arg(port)
                .arg(config.stopWaitMs);
        emit errorOccurred(text, 0);
        clearQueues();
        resetFor = ResetFor::None;
        resetSent = false;
        hold = Hold::None;
        if (ending == Ending::None) {
            ending = Ending::Fault;
            endingReason = text;
        }
        finishIfDone();
        return;
    }
    if (!stopping())
        return;
    emit noticed(tr("The machine on %1 did not acknowledge the off-command within %2 ms.")
                     .arg(port)
                     .arg(config.stopWaitMs));
    queue.forgetOutstanding();
    queue.dropWaiting();
    finishIfDone();
}
