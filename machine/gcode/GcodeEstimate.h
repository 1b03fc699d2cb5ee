#pragma once

#include "GcodeBounds.h"
#include "GcodePlanner.h"
#include "GcodeScan.h"

#include <QString>

// The lengths, extent and running time of a G-code job, read in one streaming pass. The time is
// the firmware's: its planner carries speed through the joins of the moves (GcodePlanner), and
// stops them where the firmware waits for its moves to end before a line: a spindle or laser
// switch, a dwell, a homing. A sampled table of the time elapsed at every 1,000th line turns a
// line number into time done.
class GcodeEstimate : public GcodeStepSink
{
public:
    // The generators' own G0 speed, mm/min.
    static constexpr double fallbackRapidFeed = 3000;
    static constexpr int sampleEvery = 1000; // lines

    explicit GcodeEstimate(const GcodePlanner::Settings& planner = GcodePlanner::Settings());

    // Estimates a file in one pass. Returns false with a reason naming the file when it cannot
    // be read.
    static bool ofFile(const QString& path, const GcodeReadSettings& settings,
                       const GcodePlanner::Settings& planner, GcodeEstimate* estimate, QString* error);
    static GcodeEstimate ofText(const QByteArray& gcode, const GcodeReadSettings& settings,
                                const GcodePlanner::Settings& planner = GcodePlanner::Settings());

    void step(qint64 line, const GcodeStep& step) override;
    void finish(qint64 lines) override;

    double burnLength() const { return burn; }     // mm, moves with the tool on
    double travelLength() const { return travel; } // mm, moves with the tool off
    GcodeBounds burnBounds() const { return burned; }
    // Every move's extent in X and Y, travel included: what the bed must hold.
    GcodeBounds moveBounds() const { return moved; }
    double seconds() const { return planner.seconds(); }
    qint64 lines() const { return lineCount; }
    qint64 skippedLines() const { return skipped; }

    // The estimated time in seconds when `line` (numbered from 1) is done, interpolated in the
    // sampled table; 0 before the first line, seconds() from the last on.
    double estimatedSecondsAt(qint64 line) const;

    // "Estimated time 0:41:10 · burn 1234.5 mm · travel 87.2 mm · burned area X 10 to 50, Y 20
    // to 60 mm", and the count of skipped lines when there are any.
    QString summary() const;

private:
    bool waitsForMoves(const GcodeStep& step);
    double dwellSeconds(const GcodeStep& step) const;

    GcodePlanner planner;
    int spindle = 5; // the spindle's or laser's state as the firmware holds it: 3, 4 or 5
    double burn = 0, travel = 0;
    GcodeBounds burned, moved;
    qint64 lineCount = 0, skipped = 0;
};
