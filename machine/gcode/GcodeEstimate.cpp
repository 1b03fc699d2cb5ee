/*
 * Totals a job's time, its burn and travel lengths, and its extents, acting as a step sink of the
 * scanner. For each step it first passes the firmware's waits to the planner, as either a dwell or
 * a synchronise. It then feeds in the move, counts its distance as burn or travel, and widens the
 * box of all moves and of burning moves. Every sampleEvery lines it asks the planner for a mark,
 * which estimatedSecondsAt later interpolates between. finish closes the planner and sets
 * lineCount, which that lookup needs.
 */
#include "GcodeEstimate.h"

#include "GcodeArc.h"
#include "JobTimeLeft.h"

#include <QCoreApplication>

#include <algorithm>

GcodeEstimate::GcodeEstimate(const GcodePlanner::Settings& planner) : planner(planner) {}

bool GcodeEstimate::ofFile(const QString& path, const GcodeReadSettings& settings,
                           const GcodePlanner::Settings& planner, GcodeEstimate* estimate, QString* error)
{
    *estimate = GcodeEstimate(planner);
    return GcodeScan::file(path, settings, {estimate}, error);
}

GcodeEstimate GcodeEstimate::ofText(const QByteArray& gcode, const GcodeReadSettings& settings,
                                    const GcodePlanner::Settings& planner)
{
    GcodeEstimate estimate(planner);
    GcodeScan::text(gcode, settings, {&estimate});
    return estimate;
}

bool GcodeEstimate::waitsForMoves(const GcodeStep& step)
{
    // A skipped line changes no state here, not even the kept spindle.
    if (step.skip != GcodeStep::Skip::None)
        return false;
    // spindle holds the last M3, M4 or M5 number seen, so a repeated M3 on GRBL is no change and
    // does not wait.
    const int before = spindle;
    if (step.spindle != 0)
        spindle = step.spindle;
    if (step.dwells || step.homes)
        return true;
    if (!planner.settings().grbl()) // Marlin waits at every M3, M4 and M5 of its cutter
        return step.spindle != 0;
    // GRBL waits at every change of the spindle's state, and at a new power unless laser mode
    // carries it on the move of its line.
    if (spindle != before)
        return true;
    // A new power waits only while the spindle is not stopped by M5, and not when laser mode
    // applies it on this line's move.
    return step.powerChanged && spindle != 5 && !(planner.settings().laserMode && step.moves());
}

double GcodeEstimate::dwellSeconds(const GcodeStep& step) const
{
    if (planner.settings().grbl())
        return step.dwellP;
    // On GRBL, P is in seconds; on Marlin, P is in milliseconds and S in seconds, so G4 P500 is
    // 0.5 s.
    return step.dwellP != 0 ? step.dwellP / 1000 : step.dwellS;
}

void GcodeEstimate::step(qint64 line, const GcodeStep& step)
{
    if (step.skip != GcodeStep::Skip::None)
        ++skipped;
    // The firmware carries out a line's switches and dwell before its move.
    if (waitsForMoves(step)) {
        if (step.dwells)
            planner.dwell(dwellSeconds(step));
        else
            planner.synchronise();
    }
    if (step.moves()) {
        const double distance = planner.move(step);
        GcodeBounds extent;
        if (step.isArc()) {
            GcodeArc::addTo(extent, step);
        } else {
            extent.add(step.from.x, step.from.y);
            extent.add(step.to.x, step.to.y);
        }
        moved.add(extent);
        if (step.burns()) {
            burn += distance;
            burned.add(extent);
        } else {
            travel += distance;
        }
    }
    // Mark k-1 holds the time reached by line k·sampleEvery, as estimatedSecondsAt reads them.
    if (line % sampleEvery == 0)
        planner.mark();
}

void GcodeEstimate::finish(qint64 lines)
{
    planner.finish();
    lineCount = lines;
}

double GcodeEstimate::estimatedSecondsAt(qint64 line) const
{
    if (line <= 0)
        return 0;
    const double elapsed = seconds();
    if (line >= lineCount)
        return elapsed;
    const QVector<double>& samples = planner.marks();
    const qint64 k = line / sampleEvery;
    const qint64 fromLine = k * sampleEvery;
    const double fromSeconds = k == 0 ? 0 : samples.value(int(k - 1), elapsed);
    const qint64 toLine = std::min(fromLine + sampleEvery, lineCount);
    const double toSeconds = k < samples.size() ? samples[int(k)] : elapsed;
    if (toLine <= fromLine)
        return toSeconds;
    return fromSeconds + (toSeconds - fromSeconds) * double(line - fromLine) / double(toLine - fromLine);
}

QString GcodeEstimate::summary() const
{
    QString text =
        QCoreApplication::translate("GcodeEstimate", "Estimated time %1 · burn %2 mm · travel %3 mm")
            .arg(JobTimeLeft::clock(seconds()))
            .arg(burn, 0, 'f', 1)
            .arg(travel, 0, 'f', 1);
    if (burned.empty) {
        text += QCoreApplication::translate("GcodeEstimate", " · nothing burned");
    } else {
        text += QCoreApplication::translate("GcodeEstimate", " · burned area X %1 to %2, Y %3 to %4 mm")
                    .arg(burned.minX, 0, 'f', 1)
                    .arg(burned.maxX, 0, 'f', 1)
                    .arg(burned.minY, 0, 'f', 1)
                    .arg(burned.maxY, 0, 'f', 1);
    }
    if (skipped > 0)
        text += QCoreApplication::translate("GcodeEstimate", " · %1 line(s) skipped").arg(skipped);
    return text;
}
