/*
 * Turns the line reached and the elapsed time into a JobProgress: at clamps both inputs, asks the
 * stored estimate for the total time and for the time up to the line, and scales what is left by
 * the measured pace once correctAfter seconds have passed; clock formats the result.
 */
#include "JobTimeLeft.h"

#include "GcodeEstimate.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

JobTimeLeft::JobTimeLeft(const GcodeEstimate& estimate) : estimate(estimate) {}

QString JobTimeLeft::clock(double seconds)
{
    // Beyond about 30,000 years the hours stop growing: no job is that long, but the text
    // must stay a text.
    constexpr double longest = 1e12;
    // -5 gives 0:00:00 and 3725.6 gives 1:02:06; infinity gives the longest value and NaN gives 0.
    const qint64 whole = std::isfinite(seconds) ? qint64(std::clamp(std::round(seconds), 0.0, longest))
                                                : (seconds > 0 ? qint64(longest) : 0);
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

JobProgress JobTimeLeft::at(qint64 line, double elapsedSeconds) const
{
    JobProgress p;
    p.lines = estimate.lines();
    p.line = std::clamp<qint64>(line, 0, p.lines);
    p.elapsed = std::isfinite(elapsedSeconds) ? std::max(0.0, elapsedSeconds) : 0;
    const double total = estimate.seconds();
    const double doneSeconds = estimate.estimatedSecondsAt(p.line);
    double left = std::max(0.0, total - doneSeconds);
    if (p.elapsed >= correctAfter && doneSeconds > 0) {
        // Pace example: 90 s elapsed against 60 s estimated gives 1.5, so 100 s of estimate left
        // shows as 150 s.
        const double pace = std::clamp(p.elapsed / doneSeconds, fastestPace, slowestPace);
        left *= pace;
        p.paceCorrected = true;
    }
    // At or past the last line, left is 0 even if the estimate still has seconds.
    p.left = p.line >= p.lines ? 0 : left;
    if (total > 0)
        p.done = std::clamp(doneSeconds / total, 0.0, 1.0);
    else
        p.done = p.lines > 0 ? double(p.line) / double(p.lines) : 0;
    p.text = QCoreApplication::translate("JobTimeLeft", "line %1 of %2 · elapsed %3 · left %4")
                 .arg(p.line)
                 .arg(p.lines)
                 .arg(clock(p.elapsed), clock(p.left));
    return p;
}
