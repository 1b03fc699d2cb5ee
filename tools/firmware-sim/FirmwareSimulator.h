#pragma once

#include "GrblParser.h"
#include "SimulatedMotion.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <random>

class QSocketNotifier;
class QTimer;

// Plays a machine on a pseudo-terminal, as Marlin or as GRBL 1.1: greets, answers every command
// line, and records every line it receives, in order and byte-exact. Options reproduce what a
// real link shows: numbered lines with checksums and resend requests, damaged lines, busy
// notices, temperature reports, GRBL's 128-byte receive buffer and real-time bytes, alarms,
// a wire of a given speed and a fixed reply latency. Behind the parser runs the machine
// (SimulatedMotion): a planner whose moves may take their time, GRBL's feed hold, spindle-stop
// override and soft reset, Marlin's quick stop and position report, and a record of where the
// head stood and whether the tool was on after every line.
class FirmwareSimulator : public QObject
{
    Q_OBJECT

public:
    enum class Dialect
    {
        Marlin,
        Grbl
    };

    struct Options
    {
        Dialect dialect = Dialect::Marlin;
        bool splitReplies = false;  // "o" and "k\n" in two writes
        bool mergeReplies = false;  // replies gathered and written together
        int replyDelayMs = 0;       // fixed latency before each reply
        int busyEvery = 0;          // an "echo:busy: processing" line before every n-th reply
        int hangAfter = -1;         // stop answering after this many commands
        int vanishAfter = -1;       // close the device after this many commands
        int stopAfterMs = 120000;   // the simulator closes the device by itself after this
        bool resetOnOpen = true;    // greets when the host opens the port (see hostOpened)
        double corruptRate = 0;     // share of numbered lines answered as damaged on the wire
        quint32 seed = 1;           // for the damage
        int temperatureEveryMs = 0; // Marlin: unsolicited temperature reports
        int baud = 0;               // wire speed, 10 bits a byte; 0 is instant
        int rxBuffer = 128;         // GRBL: receive buffer; an overfill is reported
        int alarmAfter = -1;        // GRBL: "ALARM:1" after this many commands
        int errorAt = -1;           // the n-th command (from 1) is refused: GRBL "error:20", Marlin "Error:"
        int loseReplyAt = -1;       // the n-th command (from 1) runs, but its "ok" is lost
        bool keepLines = true;      // record the lines; off, only their count is kept
        bool answerStatus = true;   // GRBL: answer "?" with a status report
        bool softLimits = true;     // GRBL: $20=1, a move beyond the bed raises ALARM:2
        double bedWidth = 400;      // GRBL: the travel $130 and $131, in mm
        double bedHeight = 400;
        bool timedMoves = false;    // moves take their length over their feed; else no time
        int plannerBlocks = 16;     // lines the planner holds before the parser waits
        int decelerationMs = 20;    // GRBL: a feed hold stops a running move this much later
    };

    explicit FirmwareSimulator(const Options& options, QObject* parent = nullptr);
    explicit FirmwareSimulator(QObject* parent = nullptr) : FirmwareSimulator(Options(), parent) {}
    ~FirmwareSimulator() override;

    // Creates the pseudo-terminal; devicePath() is then the name a serial port opens.
    bool start();
    QString devicePath() const { return slaveName; }

    // The host has opened the port: a board that resets on open greets now.
    void hostOpened();
    void sendBanner();
    void sendRaw(const QByteArray& bytes);
    // Closes the device as if it were unplugged.
    void vanish();

    // Every line received so far, without its line end, empty lines included.
    const QList<QByteArray>& received() const { return lines; }
    // The commands the machine accepted and acted on, without line numbers and checksums.
    QList<QByteArray> commands() const { return accepted; }
    int commandCount() const { return acceptedCount; }
    // GRBL's real-time bytes, in the order received.
    QByteArray realtimeBytes() const { return realtime; }
    int overflows() const { return overflowCount; }
    // Every line the machine ran, with the head's position and the tool after it.
    const QList<SimulatedMotion::Executed>& executed() const { return motion.executed(); }
    const SimulatedMotion& machine() const { return motion; }
    // Empty when, from the machine's own record, the off-command arrived after the last move
    // that burned, nothing burned once it had run, and the tool is off now; else what went wrong.
    QString offAfterLastBurn(const QByteArray& offCommand = "M5") const;
    // The simulator's clock, and when each received line arrived on it (ns).
    qint64 clockNs() const { return clock.nsecsElapsed(); }
    QList<qint64> receivedTimes() const { return lineTimes; }
    int damagedLines() const { return damaged; }
    int maxBufferUse() const { return maxBuffer; }

signals:
    void lineReceived(const QByteArray& line);
    // Bytes the machine has just put on the wire (a reply, a report, a greeting).
    void wrote(const QByteArray& bytes);
    void vanished();

private:
    void readMaster();
    void arrive(const QByteArray& bytes);
    void handleLine(const QByteArray& line);
    void handleMarlin(const QByteArray& line);
    void handleGrbl(const QByteArray& line);
    void grblRealtime(char c);
    void grblProcess(const QByteArray& line);
    void marlinProcess(const QByteArray& line);
    // Plans an accepted command and answers it: at once, or once it has run.
    void planAndAnswer(const QByteArray& text, const QByteArray& answer, int freedBytes = 0);
    void grblSoftReset();
    // Hands waiting lines to the parser while the planner has room.
    void parseWaiting();
    bool accept(const QByteArray& command);
    bool grblParse(const QByteArray& line, int freedBytes, QByteArray* report);
    bool marlinKnows(const QByteArray& command);
    void reply(const QByteArray& text, int freedBytes = 0);
    void send(const QByteArray& bytes);
    void writeNow(const QByteArray& bytes);
    void schedule(qint64 dueNs, std::function<void()> action);
    void runDue();
    qint64 byteNs() const;
    QByteArray grblStatus();

    Options options;
    int master = -1;
    int slave = -1;
    QString slaveName;
    QSocketNotifier* notifier = nullptr;
    QByteArray partial;
    QList<QByteArray> lines;
    QList<qint64> lineTimes;
    QList<QByteArray> accepted;
    int acceptedCount = 0;
    QByteArray realtime;
    int replies = 0;
    QByteArray mergeQueue;
    QTimer* mergeTimer = nullptr;
    QTimer* eventTimer = nullptr;
    QTimer* temperatureTimer = nullptr;
    QElapsedTimer clock;
    std::multimap<qint64, std::function<void()>> events;
    qint64 inFreeNs = 0;
    qint64 outFreeNs = 0;
    std::mt19937 random;

    long lastLine = 0; // Marlin: the last line number accepted
    int damaged = 0;
    int bufferBytes = 0; // GRBL: bytes received and not yet answered
    int maxBuffer = 0;
    int overflowCount = 0;
    bool alarm = false;
    GrblParser grblParser;
    bool waitingForReset = false; // GRBL after ALARM:2: nothing is read until a soft reset
    SimulatedMotion motion;
    // Received and not yet parsed, with the time each arrived: the planner is full.
    QList<QPair<QByteArray, qint64>> waitingLines;
    qint64 arrivedNs = 0; // when the line being parsed arrived
    bool parsing = false;
    bool waitingForRun = false; // the parser waits for a command that is answered once it has run
    int statusCount = 0;
};

Q_DECLARE_METATYPE(FirmwareSimulator::Dialect)
