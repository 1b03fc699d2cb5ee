#pragma once

#include <QByteArray>
#include <QList>

#include <deque>
#include <functional>

// The machine behind the simulated firmware: the modal state its parser keeps, a planner of
// blocks that run in order (moves in time when asked to, at their length over their feed), a feed
// hold with its deceleration, GRBL's spindle-stop override, a soft reset and Marlin's quick stop.
// It records every line it ran with where the head stood and whether the tool was on, so a test
// can tell from the machine's side whether anything burned after the tool should have gone off,
// and it reports starvation: the planner running dry in the middle of the work.
class SimulatedMotion
{
public:
    struct Settings
    {
        bool grbl = false;
        bool timed = false;      // moves take their length over their feed; else no time at all
        int plannerBlocks = 16;  // lines the planner holds; a full planner makes the parser wait
        double rapidFeed = 6000; // mm/min of G0 and homing
        int decelerationMs = 20; // a feed hold stops a running move this much later
    };

    struct Point
    {
        double x = 0, y = 0, z = 0;
    };

    // One line as the machine ran it, with the state it left.
    struct Executed
    {
        QByteArray line;     // with " (cut short)" for a move a reset or a quick stop ended early
        Point at;            // the head after the line
        bool toolOn = false; // the tool after the line (the spindle-stop override counted)
        bool burned = false; // the line moved the head with the tool on
        bool relative = false;
        bool inches = false;
        double feed = 0; // mm/min
        double power = 0;
        qint64 arrivedNs = 0;
        qint64 doneNs = 0;
    };

    explicit SimulatedMotion(const Settings& settings);

    // The clock (ns), a request to call advance() at a time, and a notice that the planner took a
    // block out, so lines that wait for room may go on.
    std::function<qint64()> now;
    std::function<void(qint64 atNs)> wakeAt;
    std::function<void()> roomFreed;

    bool hasRoom() const;
    bool moving() const { return running || !planner.empty(); }
    // A line the firmware accepted, planned behind the others; done, when given, is called
    // once it has run (a command the firmware answers only then).
    void plan(const QByteArray& command, qint64 arrivedNs, std::function<void()> done = {});
    // Whether the firmware runs a command out before it answers and reads on: homing, dwells,
    // "M400", and on GRBL every switch of the spindle.
    bool waitsForCommand(const QByteArray& command) const;
    // Runs what is due.
    void advance();

    // GRBL's real-time commands: "!" (the hold completes after the deceleration), "~" (ignored
    // until the hold is complete, as GRBL does), 0x9E (the tool off once the hold is complete,
    // back on at the cycle start).
    void feedHold();
    void cycleStart();
    void spindleStop();
    // A soft reset or an alarm: the planner is dropped, the tool goes off and the parser starts
    // over; true when a move was running, which loses the position on a real machine.
    bool reset();
    // Marlin's M410: every planned move is dropped and the running one stops where it is; a
    // command waiting to be run out is answered.
    void quickStop();

    bool held() const { return holding; }
    bool holdComplete() const { return holding && !running; }
    // "Idle", "Run", "Hold:1" or "Hold:0".
    QByteArray grblState() const;
    // Where the head is now, inside a running move too.
    Point position() const;
    // Where the head will be once every planned line has run: what Marlin's M114 tells.
    Point plannedPosition() const { return parser.at; }
    double feedNow() const;
    double powerNow() const { return toolOnNow() ? executedState.power : 0; }
    bool toolOnNow() const { return executedState.toolOn() && !spindleStopped; }

    const QList<Executed>& executed() const { return history; }
    int starvations() const { return starvedTimes; }
    qint64 longestStarvationNs() const { return longestStarved; }
    QList<qint64> holdsCompletedNs() const { return holdsDone; }

private:
    struct Modal
    {
        Point at;
        int motion = 0; // 0 to 3
        bool relative = false;
        bool inches = false;
        double feed = 0; // mm/min
        double power = 0;
        int spindle = 0; // 3, 4 or 0
        bool fan = false;
        bool toolOn() const { return fan || (spindle != 0 && power > 0); }
    };
    struct Block
    {
        QByteArray line;
        qint64 arrivedNs = 0;
        Modal after;
        Point from;   // where what is left of the move begins
        Point origin; // where the move began
        bool move = false;
        bool jog = false;
        qint64 durationNs = 0;
        qint64 startedNs = 0;
        bool begun = false; // a hold stopped it part of the way
        std::function<void()> done;
    };

    // Reads a line into the parser's state; the block says what it does.
    Block parse(const QByteArray& command);
    void finish(Block block);
    void startNext();
    void stopRunning(qint64 atNs);
    void completeHold();
    // Records the running (or held) move as far as it went, before a reset or a quick stop
    // drops it: the line, marked cut short, at the point where the head stopped.
    void recordCutShort(const Point& at);
    Point along(const Block& block, qint64 atNs) const;

    Settings settings;
    Modal parser;        // as planned
    Modal executedState; // as run
    std::deque<Block> planner;
    bool running = false; // planner.front() is running
    bool holding = false;
    bool spindleStopped = false;
    bool stopAsked = false; // 0x9E before the hold completed
    qint64 holdEndsNs = -1; // the running move stops then
    QList<Executed> history;
    bool workStarted = false; // a move ran since the last reset
    qint64 starvedSinceNs = -1;
    int starvedTimes = 0;
    qint64 longestStarved = 0;
    QList<qint64> holdsDone;
};
