#pragma once

#include "CommandQueue.h"
#include "GSendModel.h"
#include "LinkSettings.h"
#include "ReplyAssembler.h"
#include "SessionTypes.h"
#include "ToolTracker.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class SerialLink;

// One connection to the machine and the job streamed over it: the states, the one queue of
// outstanding commands (each tagged job, manual or control), and the dialect's rules for
// acknowledgements. It shows nothing; the window and the command-line tool present its signals.
class JobSession : public QObject
{
    Q_OBJECT

public:
    explicit JobSession(SerialLink* link, QObject* parent = nullptr);
    ~JobSession() override;

    void setSettings(const LinkSettings& settings);
    const LinkSettings& settings() const { return config; }

    SessionState state() const { return current; }
    Firmware dialect() const { return spoken; }
    QString portName() const;
    QString jobFile() const { return job.path(); }
    // The machine as the settings describe it, made for the firmware the board speaks.
    MachineProfile profile() const { return config.machine.resolved(spoken); }
    // The command that homes the machine in the current dialect.
    QString homeCommand() const;
    // Job commands sent and not yet acknowledged.
    int jobCommandsInFlight() const;
    int commandsInFlight() const { return queue.outstandingCount(); }

    // Each returns false, and changes nothing, when the state does not allow it; Start also
    // when the file cannot be streamed (errorOccurred then says why).
    bool start(const QString& file);
    bool pause();
    bool resume();
    bool cancel();
    // A manual command: accepted while Idle, Paused or in Alarm, refused otherwise.
    bool sendManual(const QString& command);

signals:
    void stateChanged(SessionState state);
    void dialectChanged(Firmware dialect);
    void commandSent(const QString& command, CommandOrigin origin, int fileLine);
    void replyReceived(const QString& line);
    // The job stands at file line `line` of `lines` (acknowledged so far).
    void jobProgress(int line, int lines);
    void statusReported(const MachineStatus& status);
    // Something the user must know, with the file line it concerns (0: none).
    void errorOccurred(const QString& text, int fileLine);
    void jobFinished(const JobSummary& summary);

private:
    using Command = CommandQueue::Command;
    using Sent = CommandQueue::Sent;
    enum class CancelStage
    {
        None,
        WaitHold, // GRBL: feed hold sent, waiting for the status to say it is complete
        WaitReset // GRBL: soft reset sent, waiting for the banner
    };

    void linkOpened();
    void linkClosed();
    void linkLost(const QString& reason);
    void receive(const QByteArray& bytes);
    void handleLine(const QString& line);
    void handleMarlin(const QString& line);
    void handleGrbl(const QString& line);
    void onBoardReset(Firmware greeting);
    void handleAlarm(const QString& line);
    void handleStatus(const MachineStatus& status);
    void handshakeSilence();
    void replyTimedOut();
    void pollStatus();

    void setState(SessionState state);
    void becomeReady(Firmware dialect);
    void enqueue(const QString& text, CommandOrigin origin, int fileLine = 0);
    void enqueueOff();
    // What follows the switch-off at the end of a job or a cancel: Z up, homing.
    void enqueueClosing();
    void pump();
    bool canSend(const Command& next) const;
    void transmit(const Command& command);
    void writeWire(Sent& sent);
    void acknowledge(bool error, const QString& line);
    void resendFrom(long number);
    void finishIfDone();
    void endJob(bool ok, const QString& reason);
    void abortJob(const QString& reason);
    void clearQueues();
    void armReplyTimer();
    bool jobActive() const;
    int currentLine() const;
    void realtime(char byte);

    SerialLink* link = nullptr;
    LinkSettings config;
    SessionState current = SessionState::Disconnected;
    Firmware spoken = Firmware::Unknown;
    ReplyAssembler replies;

    GSendModel job;
    bool inJob = false;
    bool jobDrained = false; // the file is used up; the closing commands are queued
    bool closing = false;    // the job is over (or cancelled); Idle once the queue is empty
    bool closingOk = false;
    QString closingReason;
    int jobAcked = 0;
    int lastAckedLine = 0;
    QElapsedTimer jobClock;
    ToolTracker tool;
    bool toolOnAtPause = false;
    QString resumeCommand;

    CommandQueue queue;
    bool numbering = false;
    long nextNumber = 1;
    int oksToSkip = 0; // each resend request comes with an "ok" that acknowledges nothing

    CancelStage cancelStage = CancelStage::None;
    bool held = false;
    double wco[3] = {0, 0, 0};
    bool haveWco = false;

    QTimer handshakeTimer;
    QTimer replyTimer;
    QTimer statusTimer;
};
