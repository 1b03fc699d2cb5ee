#pragma once

#include "Firmware.h"
#include "GcodeEstimate.h"
#include "JobTimeLeft.h"
#include "SessionTypes.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <optional>

class EventHub;
class MachineDriver;

// Follows the machine for the host: keeps the session's state, dialect and position as its
// signals tell them, and the running job's progress ("line N of M · elapsed · left"), and
// tells them to every client through the hub. State and position go out as they come; the
// progress and the console lines, which come thousands a second, go out ten times a second.
class MachineMonitor : public QObject
{
    Q_OBJECT

public:
    static constexpr int tickMs = 100;

    MachineMonitor(MachineDriver* driver, EventHub* hub, const QString& device, QObject* parent = nullptr);

    SessionState state() const { return current; }
    Firmware dialect() const { return spoken; }

    // The job the machine is about to run: its name for the clients, its file (named in the
    // session's messages by its name instead) and its estimate for the time left.
    void jobStarting(const QString& file, const QString& name, const GcodeEstimate& estimate);

private:
    void stateChanged(SessionState state);
    void statusReported(const MachineStatus& status);
    void jobProgress(int line, int lines);
    void errorOccurred(const QString& text, int fileLine);
    void jobFinished(const JobSummary& summary);
    void tick();
    void publishMachine();
    void publishRun(bool active);
    QString shownText(QString text) const;

    EventHub* hub = nullptr;
    QString device;
    SessionState current = SessionState::Disconnected;
    Firmware spoken = Firmware::Unknown;
    MachineStatus lastStatus;
    bool haveStatus = false;

    QString jobFile;
    QString jobName;
    std::optional<JobTimeLeft> timeLeft;
    QElapsedTimer jobClock;
    int line = 0;
    QString shownProgress;
    QTimer ticker;
};
