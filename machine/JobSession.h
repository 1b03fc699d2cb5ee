#pragma once

#include "CommandQueue.h"
#include "GSendModel.h"
#include "JobTrail.h"
#include "LineByLineCheck.h"
#include "LinkSettings.h"
#include "ReplyAssembler.h"
#include "SessionTypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class SerialLink;

// One connection to the machine and the job streamed over it: the states, the one queue of
// outstanding commands (each tagged job, manual or control), and the dialect's rules for
// acknowledgements. It shows nothing; the window and the command-line tool present its signals.
//
// Every ending goes through one safe stop. GRBL: feed hold, a bounded wait for the hold to
// complete, soft reset (the position is kept), then the off-command once it greets again.
// Marlin: "M410" (the planner's moves dropped) and the off-commands at once, unnumbered and
// without waiting behind a line not yet acknowledged. A Cancel adds the closing commands (Z up,
// homing where the profile asks for it); every other ending switches the tool off and ends there.
//
// Thread use: the session may live on a thread of its own (see ThreadedSession). Its controls
// are slots and its results signals, so a caller on another thread drives it with queued calls
// (QMetaObject::invokeMethod, or its own signals connected to the slots) and reads it from its
// signals; the return values only mean something to a caller on the session's own thread.
class JobSession : public QObject
{
    Q_OBJECT

public:
    explicit JobSession(SerialLink* link, QObject* parent = nullptr);
    // Gone while a job or commands are under way (the program ends, a stop did not finish in
    // time): the last word to the machine, with no time to wait for an answer. GRBL gets a feed
    // hold and a soft reset (which stops the spindle, at the cost of the position when it moves);
    // Marlin "M410" and the off-commands.
    ~JobSession() override;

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

public slots:
    void setSettings(const LinkSettings& settings);
    // Opens or closes the serial port; portOpened, portOpenFailed and portClosed tell how it went.
    // A port closed while a job runs or commands are under way is closed after a safe stop.
    void openPort(const QString& name);
    void closePort();

    // Each returns false, and changes nothing, when the state does not allow it; Start also
    // when the file cannot be streamed (errorOccurred then says why). fromLine starts the job at
    // that line of the file (from 1): the modal state of the lines before it is set again and the
    // head brought to where they leave it, with the tool off.
    bool start(const QString& file, int fromLine = 1);
    // Starts a print file while its writer is still making it: the lines are sent as they are
    // published, each checked as it is taken (the firmware's reading of it, the sanity rules,
    // GRBL's receive buffer), since the file cannot be checked whole first. With everything
    // published sent, the job waits, Running, and goes on when more comes. jobProgress tells 0
    // lines until the writer has finished, the file's lines from then on. A failed file or a
    // refused line stops the job safely, errorOccurred naming why; every ending, and a refused
    // start, cancels the file so its writer stops.
    bool startGrowing(const GrowingFilePtr& file);
    // Switches the tool off at once (GRBL: feed hold, then the spindle-stop override once the hold
    // is complete; Marlin: the off-command ahead of the job). The reply timeout rests meanwhile.
    bool pause();
    // Goes on where the job stood: GRBL's cycle start after a plain hold; otherwise the head is
    // brought back with the tool off, the job's modal state set again, the tool switched on if
    // it was, and the job goes on with its next line.
    bool resume();
    // The safe stop, then the closing commands.
    bool cancel();
    // The safe stop for any other reason (a signal, the window closing); why says it in the
    // job's summary. False when nothing is under way, or a stop is already running.
    bool stopSafely(const QString& why);
    // A manual command: accepted while Idle, Paused or in Alarm, refused otherwise. On GRBL the
    // first one of a pause turns the held job into a stopped one (soft reset in the completed
    // hold, the position kept), from which Resume goes on as from a chosen line.
    bool sendManual(const QString& command);

signals:
    void stateChanged(SessionState state);
    void dialectChanged(Firmware dialect);
    void portOpened(const QString& name);
    void portOpenFailed(const QString& name, const QString& reason);
    void portClosed();
    // Every chunk of bytes from the machine, as read.
    void bytesReceived(const QByteArray& bytes);
    void commandSent(const QString& command, CommandOrigin origin, int fileLine);
    void replyReceived(const QString& line);
    // A manual or control command was answered ("ok", or an error reply when error is true).
    void commandAcknowledged(const QString& command, CommandOrigin origin, bool error);
    // The job stands at file line `line` of `lines` (acknowledged so far).
    void jobProgress(int line, int lines);
    void statusReported(const MachineStatus& status);
    // Something the user must know, with the file line it concerns (0: none).
    void errorOccurred(const QString& text, int fileLine);
    // Something worth a line in the console or the log that needs nothing done.
    void noticed(const QString& text);
    void jobFinished(const JobSummary& summary);
    // start() refused the file (errorOccurred said why): no job follows.
    void startRefused(const QString& file);

private:
    using Command = CommandQueue::Command;
    using Sent = CommandQueue::Sent;

    // Why the job is ending; Finished once the file is used up.
    enum class Ending
    {
        None,
        Finished,
        Cancelled,
        Interrupted,
        Fault
    };
    // GRBL's feed hold, shared by Pause and the stops.
    enum class Hold
    {
        None,
        Holding, // "!" sent, the status has not said Hold:0 yet
        Held     // the hold is complete
    };
    // What a soft reset sent in a completed hold is for.
    enum class ResetFor
    {
        None,
        Stop,
        Pause
    };

    // The connection (JobSession.cpp).
    void linkOpened();
    void linkClosed();
    void linkLost(const QString& reason);
    void becomeReady(Firmware dialect);
    void handshakeSilence();
    void pollStatus();
    void setState(SessionState state);

    // The job and the queue (JobSession.cpp).
    bool refuseStart(const QString& file, const QString& text, int fileLine);
    void resetTrail(const MachineProfile& machine);
    void openJob();
    void enqueue(const QString& text, CommandOrigin origin, int fileLine = 0);
    void enqueueOff();
    void enqueueClosing();
    void enqueueReturn(const JobContinuation& to);
    void continueFrom(const JobContinuation& from);
    void pump();
    bool takeJobLine();
    bool jobLineMissing();
    void setLineGate(const MachineProfile& machine);
    bool canSend(const Command& next) const;
    void transmit(const Command& command);
    void writeWire(Sent& sent);
    void finishIfDone();
    void endJob(bool ok, const QString& reason);
    void clearQueues();
    void armReplyTimer();
    int currentLine() const;
    int stopLine() const;
    void realtime(char byte);

    // Replies (JobSessionReplies.cpp).
    void receive(const QByteArray& bytes);
    void handleLine(const QString& line);
    void handleMarlin(const QString& line);
    void handleGrbl(const QString& line);
    void acknowledge(bool error, const QString& line);
    void refused(const Sent& sent, const QString& line);
    void resendFrom(long number);
    void onBoardReset(Firmware greeting);
    void handleAlarm(const QString& line);
    void handleStatus(const MachineStatus& status);
    void replyTimedOut();

    // The hold, the reset and the safe stop (JobSessionStop.cpp).
    bool beginStop(Ending ending, const QString& reason);
    void holdMachine();
    void holdComplete();
    void softReset(ResetFor purpose);
    void afterReset();
    void stopTimedOut();
    void stopMarlin();
    void noteStopPosition(const GcodePoint& at, int unacknowledged);
    bool stopping() const { return stopEnding != Ending::None; }

    SerialLink* link = nullptr;
    LinkSettings config;
    SessionState current = SessionState::Disconnected;
    Firmware spoken = Firmware::Unknown;
    ReplyAssembler replies;

    GSendModel job{this};
    bool inJob = false;
    bool jobDrained = false; // the file is used up; the closing commands are queued
    bool jobFailed = false;  // an error reply came: the job cannot end well
    Ending ending = Ending::None;
    QString endingReason;
    int jobAcked = 0;
    int lastAckedLine = 0;
    int lastSentLine = 0;
    QElapsedTimer jobClock;
    JobTrail trail;
    GSendModel::Place waitingPlace; // of the job command waiting to go out (at most one waits)
    JobContinuation stoppedAt;      // where the job can go on, once a stop or a pause found it
    bool haveStoppedAt = false;
    bool resumeAsked = false; // Resume came while a hold or a reset was still under way
    bool closeWhenStopped = false;

    CommandQueue queue;
    bool numbering = false;
    long nextNumber = 1;
    int oksToSkip = 0; // each resend request comes with an "ok" that acknowledges nothing

    Hold hold = Hold::None;
    bool spindleStopSent = false;
    ResetFor resetFor = ResetFor::None; // a soft reset is decided (and maybe sent: resetSent)
    bool resetSent = false;
    Ending stopEnding = Ending::None; // the safe stop under way
    double wco[3] = {0, 0, 0};
    bool haveWco = false;
    GcodePoint heldAt; // where the completed hold left the head
    bool haveHeldAt = false;
    GcodePoint reportedAt; // the last position a status reported
    bool haveReportedAt = false;
    // GRBL: a job is done once the machine says Idle in answer to a query sent after its last
    // acknowledgement, not while it still runs the moves it planned.
    int statusQueries = 0;
    int statusReports = 0;
    int idleAfterQuery = -1; // waiting for an Idle report beyond this query; -1: not waiting
    bool idleConfirmed = false;

    // Children, so that they move with the session to its thread.
    QTimer handshakeTimer{this};
    QTimer replyTimer{this};
    QTimer statusTimer{this};
    QTimer stopTimer{this}; // bounds each wait of a stop: the hold, the greeting, the off-command
    QTimer growthTimer{this}; // looks again for lines of a growing file, while the job waits for them

    std::unique_ptr<LineByLineCheck> lineCheck; // of a growing file
};
