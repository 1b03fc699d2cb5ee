#include "GcodeEstimate.h"

#include "GcodeArc.h"
#include "JobTimeLeft.h"

#include <QCoreApplication>

#include <cmath>

GcodeEstimate::GcodeEstimate(double acceleration)
    : acceleration(std::isfinite(acceleration) && acceleration > 0 ? acceleration : 0)
{
}

bool GcodeEstimate::ofFile(const QString& path, const GcodeReadSettings& settings, double acceleration,
                           GcodeEstimate* estimate, QString* error)
{
    *estimate = GcodeEstimate(acceleration);
    return GcodeScan::file(path, settings, {estimate}, error);
}

GcodeEstimate GcodeEstimate::ofText(const QByteArray& gcode, const GcodeReadSettings& settings,
                                    double acceleration)
{
    GcodeEstimate estimate(acceleration);
    GcodeScan::text(gcode, settings, {&estimate});
    return estimate;
}

double GcodeEstimate::moveSeconds(double distance, double feed, double acceleration)
{
    if (!(distance > 0) || !(feed > 0))
        return 0;
    const double speed = feed / 60;
    if (!(acceleration > 0))
        return distance / speed;
    // Accelerating to speed and braking again takes speed^2 / acceleration of the distance;
    // a shorter move never reaches its feed and turns back at the middle.
    const double rampDistance = speed * speed / acceleration;
    if (distance >= rampDistance)
        return distance / speed + speed / acceleration;
    return 2 * std::sqrt(distance / acceleration);
}

void GcodeEstimate::step(qint64 line, const GcodeStep& step)
{
    if (step.skip != GcodeStep::Skip::None)
        ++skipped;
    if (step.moves()) {
        double distance = 0;
        if (step.isArc()) {
            distance = GcodeArc::length(step);
        } else {
            distance = std::sqrt((step.to.x - step.from.x) * (step.to.x - step.from.x) +
                                 (step.to.y - step.from.y) * (step.to.y - step.from.y) +
                                 (step.to.z - step.from.z) * (step.to.z - step.from.z));
        }
        const double feed = step.feed > 0 ? step.feed : fallbackRapidFeed;
        elapsed += moveSeconds(distance, feed, acceleration);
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
    elapsed += step.dwellSeconds;
    if (line % sampleEvery == 0)
        samples << elapsed;
}

void GcodeEstimate::finish(qint64 lines)
{
    lineCount = lines;
}

double GcodeEstimate::estimatedSecondsAt(qint64 line) const
{
    if (line <= 0)
        return 0;
    if (line >= lineCount)
        return elapsed;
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
            .arg(JobTimeLeft::clock(elapsed))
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
