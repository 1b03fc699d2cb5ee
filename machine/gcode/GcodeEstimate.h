#pragma once

#include "GcodeBounds.h"
#include "GcodeScan.h"

#include <QString>
#include <QVector>

// The lengths, extent and running time of a G-code job, read in one streaming pass. Each move
// follows a trapezoidal speed profile: it accelerates from rest to its feed at `acceleration`
// and brakes to rest at its end (junction speeds of zero, which errs on the long side). A
// sampled table of the time elapsed at every 1,000th line turns a line number into time done.
class GcodeEstimate : public GcodeStepSink
{
public:
    static constexpr double defaultAcceleration = 500; // mm/s^2
    // The speed of a rapid move before the file gives any feed: the generators' own G0 speed.
    static constexpr double fallbackRapidFeed = 3000; // mm/min
    static constexpr int sampleEvery = 1000;          // lines

    // acceleration in mm/s^2; 0 (or anything not positive and finite) means moves run at
    // their feed from start to end.
    explicit GcodeEstimate(double acceleration = defaultAcceleration);

    // Estimates a file in one pass. Returns false with a reason naming the file when it cannot
    // be read.
    static bool ofFile(const QString& path, const GcodeReadSettings& settings, double acceleration,
                       GcodeEstimate* estimate, QString* error);
    static GcodeEstimate ofText(const QByteArray& gcode, const GcodeReadSettings& settings,
                                double acceleration = defaultAcceleration);

    void step(qint64 line, const GcodeStep& step) override;
    void finish(qint64 lines) override;

    double burnLength() const { return burn; }     // mm, moves with the tool on
    double travelLength() const { return travel; } // mm, moves with the tool off
    GcodeBounds burnBounds() const { return burned; }
    // Every move's extent in X and Y, travel included: what the bed must hold.
    GcodeBounds moveBounds() const { return moved; }
    double seconds() const { return elapsed; }
    qint64 lines() const { return lineCount; }
    qint64 skippedLines() const { return skipped; }

    // The estimated time in seconds when `line` (numbered from 1) is done, interpolated in the
    // sampled table; 0 before the first line, seconds() from the last on.
    double estimatedSecondsAt(qint64 line) const;

    // Seconds for one move of distance mm at feed mm/min with the given acceleration.
    static double moveSeconds(double distance, double feed, double acceleration);

    // "Estimated time 0:41:10 · burn 1234.5 mm · travel 87.2 mm · burned area X 10 to 50, Y 20
    // to 60 mm", and the count of skipped lines when there are any.
    QString summary() const;

private:
    double acceleration = defaultAcceleration;
    double burn = 0, travel = 0, elapsed = 0;
    GcodeBounds burned, moved;
    qint64 lineCount = 0, skipped = 0;
    QVector<double> samples; // samples[k]: seconds when line (k + 1) * sampleEvery is done
};
