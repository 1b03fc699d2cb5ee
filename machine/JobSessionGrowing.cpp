// The job session's side for a print file still being written: its start, the check of each
// line as it is taken, and what the job does when no line is ready.
#include "JobSession.h"

#include "GcodeLine.h"
#include "SerialLink.h"

bool JobSession::startGrowing(const GrowingFilePtr& file)
{
    if (!file)
        return false;
    // Nobody reads a file whose start is refused: its writer may stop.
    if (current != SessionState::Idle || !link->isOpen()) {
        file->cancel();
        return false;
    }
    if (!job.openGrowing(file)) {
        file->cancel();
        return refuseStart(file->path(), tr("Cannot open %1: %2.").arg(file->path(), job.errorString()), 0);
    }
    const MachineProfile machine = profile();
    setLineGate(machine);
    resetTrail(machine);
    openJob();
    enqueue(QStringLiteral("G90"), CommandOrigin::Control);
    setState(SessionState::Running);
    pump();
    return true;
}

// Every line of the growing file passes the checks a whole file passes before Start, in order,
// the first time it is read; a line read again (a pause's way back) was checked already.
void JobSession::setLineGate(const MachineProfile& machine)
{
    lineCheck = std::make_unique<LineByLineCheck>(machine);
    // GRBL: a line longer than its receive buffer could never be sent whole.
    const int longest = spoken == Firmware::Grbl && config.grblRxBuffer > 1 ? config.grblRxBuffer - 1 : 0;
    const int buffer = config.grblRxBuffer;
    LineByLineCheck* check = lineCheck.get();
    job.setLineGate([check, longest, buffer](int line, const QByteArray& text) {
        if (longest > 0 && text.size() > longest) {
            const int length = GcodeLine::command(text).size();
            if (length > longest)
                return tr("Line %1: %2 bytes long, more than the %3 bytes of the machine's receive buffer.")
                    .arg(line)
                    .arg(length + 1)
                    .arg(buffer);
        }
        return check->check(text);
    });
}

// No line came from a file that is not used up: a growing file that failed, a line the checks
// refused (both stop the job safely: true), or a writer not that far yet (the job waits, the
// board idles, and the file is looked at again shortly).
bool JobSession::jobLineMissing()
{
    const GrowingFilePtr& growing = job.growingFile();
    const QString failure = growing ? growing->failure() : QString();
    QString text;
    int fileLine = 0;
    if (!failure.isEmpty()) {
        text = tr("The job stopped at line %1 of %2, since it could not be made: %3")
                   .arg(stopLine())
                   .arg(job.path(), failure);
    } else if (job.refusedLine() > 0) {
        fileLine = job.refusedLine();
        text = tr("%1: %2 The line was not sent; the job stopped.").arg(job.path(), job.refusal());
    } else {
        growthTimer.start();
        return false;
    }
    jobFailed = true;
    emit errorOccurred(text, fileLine);
    beginStop(Ending::Fault, text);
    return true;
}
