#pragma once

#include "Firmware.h"
#include "GcodeStep.h"

#include <QVector>

#include <vector>

struct MachineProfile;

// Times moves the way the firmware's own planner runs them (GRBL 1.1 and Marlin plan alike):
// each move becomes a block in a ring of the firmware's size; a junction may be taken at the
// speed the junction deviation allows, never above either move's feed; a backward and a forward
// pass over the ring keep every block within its acceleration, the newest one ending at rest.
// The oldest block runs, and is timed, when a new one needs its place, so memory is that of the
// ring however long the file. Where the firmware waits for its moves to end, all of them run to
// a stop and the machine rests the firmware's pause.
class GcodePlanner
{
public:
    struct Settings
    {
        Firmware firmware = Firmware::Marlin;
        // mm/s^2, each axis's on GRBL, the path's on Marlin; 0 runs every move at its feed from
        // end to end.
        double acceleration = 500;
        double junctionDeviation = 0.013; // mm
        // The top speed of each axis, mm/min: GRBL's $110..$112, its G0 speed; Marlin's G0 speed
        // until the file gives a feed.
        double maxRate = 6000;
        // Blocks of the firmware's planner buffer; it keeps one of them free.
        int bufferBlocks = 16;
        // Seconds the machine rests wherever the firmware waits for its moves to end, after any
        // motion: GRBL's stepper idle lock ($1).
        double syncPause = 0;
        // GRBL's laser mode ($32): a new power rides on the move of its line instead of waiting.
        bool laserMode = false;

        bool grbl() const { return firmware == Firmware::Grbl; }

        // The machine's planner: the profile's firmware, acceleration, junction deviation, top
        // speed and pause; a GRBL laser runs in laser mode.
        static Settings of(const MachineProfile& machine);
        // Every move at its feed, no planning: for the lengths and the extent alone.
        static Settings atFeed();
    };

    // GRBL's arc tolerance ($12), mm: its chords stray no more from the arc.
    static constexpr double grblArcTolerance = 0.002;
    // No arc is cut into more chords than this, however absurd its radius.
    static constexpr int mostChords = 4096;

    GcodePlanner();
    explicit GcodePlanner(const Settings& settings);

    const Settings& settings() const { return config; }

    // Queues the move of a step: a straight line, or an arc as the firmware's chords. Returns the
    // length of its path, mm.
    double move(const GcodeStep& step);
    // Waits, as the firmware does before a spindle switch or a homing, until every queued move
    // has run to a stop; the machine then rests syncPause if it moved.
    void synchronise();
    // A dwell: the firmware waits for its moves, then stands still for seconds.
    void dwell(double seconds);
    // Runs what is left: the end of the file.
    void finish();

    // Seconds of everything run so far, moves and rests.
    double seconds() const { return elapsed; }

    // Asks for the time at which everything queued so far is done; it is known once those moves
    // have run. marks() holds the times known, in the order asked; after finish() all of them.
    void mark();
    const QVector<double>& marks() const { return markTimes; }

private:
    struct Block
    {
        double length = 0;       // mm
        double acceleration = 0; // mm/s^2
        double nominal = 0;      // mm/s
        double maxEntrySquared = 0;
        double entrySquared = 0;
    };

    // Returns the line's length.
    double line(const GcodePoint& from, const GcodePoint& to, double feed, bool rapid);
    void arc(const GcodeStep& step);
    int chordsOf(const GcodeStep& arc, double arcLength) const;
    double junctionSquared(const double unit[3], double length, double blockAcceleration) const;
    void replan();
    void runOldest();
    void ran(double seconds);
    void blockDone();
    int following(int index) const { return index + 1 == capacity ? 0 : index + 1; }
    int preceding(int index) const { return index == 0 ? capacity - 1 : index - 1; }

    Settings config;
    double topSpeed = 100; // mm/s, maxRate
    std::vector<Block> ring;
    int capacity = 15;
    int oldest = 0, count = 0;
    int planned = 0; // blocks before it are as fast as they can be: no new block changes them
    double previousUnit[3] = {0, 0, 0};
    double previousNominal = 0;
    bool moving = false; // something ran since the last stop
    double elapsed = 0;
    // The exit of the block run last, the entry of the next: its square root is taken once.
    double lastExitSquared = 0, lastExit = 0;

    qint64 queued = 0, done = 0; // blocks
    QVector<double> markTimes;
    std::vector<qint64> waitingMarks; // blocks queued when each unknown mark was asked, oldest first
    size_t firstWaiting = 0;
};
