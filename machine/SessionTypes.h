#pragma once

#include <QMetaType>
#include <QString>

// The job session's states, in the order a connection usually passes them.
enum class SessionState
{
    Disconnected,
    Connecting,
    Idle,
    Running,
    Paused,
    Stopping,
    Alarm
};

// Who a command belongs to: the job file, the user's hand, or the session itself (handshake,
// tool off at a pause, the closing commands).
enum class CommandOrigin
{
    Job,
    Manual,
    Control
};

// How a job ended, for the window's and the tool's closing words.
struct JobSummary
{
    QString file;
    int commands = 0; // job commands acknowledged
    int lastLine = 0; // file line of the last acknowledged job command
    qint64 durationMs = 0;
    bool ok = false; // every command acknowledged without an error reply, and the end reached
    QString reason;  // why it ended early, empty when ok
    // The line to start again from to go on with the job (0 when it was done): where the machine
    // stood, as far as it told, else the first line not known to have run.
    int stopLine = 0;
};

// A GRBL status report: the machine's state and where it stands.
struct MachineStatus
{
    QString state; // "Idle", "Run", "Hold:0", "Alarm", ...
    bool hasMachinePos = false;
    bool hasWorkPos = false;
    double machinePos[3] = {0, 0, 0};
    double workPos[3] = {0, 0, 0};
};

QString sessionStateName(SessionState state);

Q_DECLARE_METATYPE(SessionState)
Q_DECLARE_METATYPE(CommandOrigin)
Q_DECLARE_METATYPE(JobSummary)
Q_DECLARE_METATYPE(MachineStatus)
