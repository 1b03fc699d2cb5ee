/*
 * Turns MachineDriver's signals into what the hub publishes: "machine" (port, state, dialect, last
 * position), "run" (the job's progress), console lines, and the "message" and "finished" events.
 * State, dialect and status publish at once; jobProgress only records the line, and the 100 ms
 * ticker publishes progress and flushes the console. jobStarting must come before the job runs:
 * publishRun does nothing without an estimate, and the job clock starts on Running only when one
 * is set.
 */
#include "MachineMonitor.h"

#include "EventHub.h"
#include "MachineDriver.h"

#include <QJsonValue>
#include <QTime>

#include <limits>

MachineMonitor::MachineMonitor(MachineDriver* driver, EventHub* hub, const QString& device, QObject* parent)
    : QObject(parent), hub(hub), device(device)
{
    connect(driver, &MachineDriver::stateChanged, this, &MachineMonitor::stateChanged);
    connect(driver, &MachineDriver::dialectChanged, this, [this](Firmware dialect) {
        spoken = dialect;
        publishMachine();
    });
    connect(driver, &MachineDriver::statusReported, this, &MachineMonitor::statusReported);
    connect(driver, &MachineDriver::jobProgress, this, &MachineMonitor::jobProgress);
    connect(driver, &MachineDriver::errorOccurred, this, &MachineMonitor::errorOccurred);
    connect(driver, &MachineDriver::jobFinished, this, &MachineMonitor::jobFinished);
    // Only the command text reaches the console; the origin and file line are dropped.
    connect(driver, &MachineDriver::commandSent, this, [this](const QString& command) {
        this->hub->addConsole(ConsoleLog::Kind::Sent, command, QTime::currentTime());
    });
    connect(driver, &MachineDriver::replyReceived, this, [this](const QString& reply) {
        // GRBL's status reports, five a second, are shown as the machine's state and position.
        if (reply.startsWith(QLatin1Char('<')) && reply.endsWith(QLatin1Char('>')))
            return;
        this->hub->addConsole(ConsoleLog::kindOfReply(reply), reply, QTime::currentTime());
    });
    // A refusal with an empty reason adds no console line; the refused start's reason came through
    // errorOccurred.
    connect(driver, &MachineDriver::refused, this, [this](const QString&, const QString& reason) {
        if (!reason.isEmpty())
            this->hub->addConsole(ConsoleLog::Kind::Error, reason, QTime::currentTime());
    });
    connect(&ticker, &QTimer::timeout, this, &MachineMonitor::tick);
    ticker.start(tickMs);
    publishMachine();
    // "run" starts as null, so clients see no job until one is published.
    hub->set(QStringLiteral("run"), QJsonValue());
}

void MachineMonitor::jobStarting(const QString& file, const QString& name, const GcodeEstimate& estimate)
{
    jobFile = file;
    jobName = name;
    // Clearing the clock lets the next Running start it, and clearing shownProgress makes the
    // first publishRun always send.
    timeLeft.emplace(estimate);
    line = 0;
    jobClock.invalidate();
    shownProgress.clear();
}

void MachineMonitor::stateChanged(SessionState state)
{
    current = state;
    // A lost connection drops the last status, so no stale position is shown.
    if (state == SessionState::Disconnected)
        haveStatus = false;
    if (state == SessionState::Running && timeLeft && !jobClock.isValid())
        jobClock.start();
    publishMachine();
    // Run is published only once the job clock has started; it counts as active while Running,
    // Paused or Stopping.
    if (jobClock.isValid())
        publishRun(state == SessionState::Running || state == SessionState::Paused ||
                   state == SessionState::Stopping);
}

void MachineMonitor::statusReported(const MachineStatus& status)
{
    lastStatus = status;
    haveStatus = true;
    publishMachine();
}

void MachineMonitor::jobProgress(int at, int)
{
    // Stored only; tick() publishes it, so thousands of lines a second cost one message per tick
    // at most.
    line = at;
}

void MachineMonitor::errorOccurred(const QString& text, int fileLine)
{
    const QString shown = shownText(text);
    hub->addConsole(ConsoleLog::Kind::Error, shown, QTime::currentTime());
    hub->tell(QStringLiteral("message"), QJsonObject{{"text", shown}, {"line", fileLine}});
}

void MachineMonitor::jobFinished(const JobSummary& summary)
{
    // A job that went through has done every line of its file, the comments after its last
    // command too.
    if (summary.ok)
        line = std::numeric_limits<int>::max();
    // Buffered console lines go out before the last run and the finished event.
    hub->flushConsole();
    publishRun(false);
    hub->tell(QStringLiteral("finished"),
              QJsonObject{{"name", jobName},
                          {"ok", summary.ok},
                          {"reason", shownText(summary.reason)},
                          {"lastLine", summary.lastLine},
                          {"commands", summary.commands},
                          {"durationMs", double(summary.durationMs)},
                          {"duration", JobTimeLeft::clock(double(summary.durationMs) / 1000)}});
    // With the clock invalid, tick and stateChanged stop publishing run.
    jobClock.invalidate();
}

void MachineMonitor::tick()
{
    hub->flushConsole();
    // Repeated ticks publish only when publishRun's key has changed.
    if (jobClock.isValid() && current != SessionState::Idle)
        publishRun(true);
}

void MachineMonitor::publishMachine()
{
    QJsonObject machine{
        {"port", device}, {"state", sessionStateName(current)}, {"dialect", FirmwareName::shown(spoken)}};
    if (haveStatus) {
        machine.insert(QStringLiteral("reported"), lastStatus.state);
        // The work position is preferred to the machine position; a status with neither leaves out
        // "position".
        const double* at = lastStatus.hasWorkPos      ? lastStatus.workPos
                           : lastStatus.hasMachinePos ? lastStatus.machinePos
                                                      : nullptr;
        if (at)
            machine.insert(QStringLiteral("position"),
                           QJsonObject{{"kind", lastStatus.hasWorkPos ? "WPos" : "MPos"},
                                       {"x", at[0]},
                                       {"y", at[1]},
                                       {"z", at[2]}});
    }
    hub->set(QStringLiteral("machine"), machine);
}

void MachineMonitor::publishRun(bool active)
{
    if (!timeLeft)
        return;
    // Elapsed is in seconds, and 0 before the clock has started.
    const double elapsed = jobClock.isValid() ? double(jobClock.elapsed()) / 1000 : 0;
    const JobProgress p = timeLeft->at(line, elapsed);
    // Sent when it reads differently: at most once a tick, and not at all while nothing moves.
    const QString key = p.text + (active ? QStringLiteral("+") : QStringLiteral("-"));
    if (key == shownProgress)
        return;
    shownProgress = key;
    hub->set(QStringLiteral("run"), QJsonObject{{"name", jobName},
                                                {"active", active},
                                                {"line", double(p.line)},
                                                {"lines", double(p.lines)},
                                                {"done", p.done},
                                                {"text", p.text}});
}

// The session names the job by its file in the host's folder; clients know it by its name.
QString MachineMonitor::shownText(QString text) const
{
    // Before any job is known the text passes unchanged.
    if (!jobFile.isEmpty())
        text.replace(jobFile, jobName);
    return text;
}
