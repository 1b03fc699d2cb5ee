#pragma once

#include "GrblParser.h"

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
// a wire of a given speed and a fixed reply latency.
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
        int errorAt = -1;           // GRBL: the n-th command (from 1) is answered "error:20"
        bool keepLines = true;      // record the lines; off, only their count is kept
        bool answerStatus = true;   // GRBL: answer "?" with a status report
        bool softLimits = true;     // GRBL: $20=1, a move beyond the bed raises ALARM:2
        double bedWidth = 400;      // GRBL: the travel $130 and $131, in mm
        double bedHeight = 400;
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
    bool held = false;
    bool alarm = false;
    QList<QByteArray> heldLines;
    double position[2] = {0, 0};
    GrblParser grblParser;
    bool waitingForReset = false; // GRBL after ALARM:2: nothing is read until a soft reset
    int statusCount = 0;
};

Q_DECLARE_METATYPE(FirmwareSimulator::Dialect)
