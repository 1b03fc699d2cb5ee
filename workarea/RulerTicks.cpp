/*
 * Computes ruler ticks level by level, with no painting. It picks the smallest numbered spacing
 * whose pixel width leaves room for a label, then adds finer levels whose spacing exceeds 5
 * pixels.
 */
#include "RulerTicks.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace RulerTicks {

QString label(double value)
{
    const int n = int(value);
    if (std::abs(n) >= 2000 && n % 1000 == 0)
        return QString::asprintf("%dk", n / 1000);
    return QString::asprintf("%d", n);
}

QVector<Tick> ticks(const Ruler& r)
{
    QVector<Tick> out;
    if (r.upper - r.lower == 0 || !std::isfinite(r.upper - r.lower))
        return out;
    const double inc = r.length / (r.upper - r.lower);
    const double maxSize = std::isfinite(r.maxSize) ? std::clamp(r.maxSize, -1e9, 1e9) : 0.0;
    // Room for one label, for example: maxSize 3000 has 4 digits, and with fontHeight 13 this
    // gives 4*13*2+2 = 106 pixels.
    const int room = QString::asprintf("%d", int(std::ceil(maxSize))).size() * r.fontHeight * 2 + 2;

    int s = 0;
    // At 0.5 pixels per unit, spacing 250 is the first that exceeds 106 pixels (125).
    while (s < 16 && !(std::fabs(inc) * rulerScales[s] > room))
        ++s;
    if (s == 16)
        return out;

    const double numbered = std::fabs(inc * rulerScales[s]);
    int tickLength = 0;
    for (int i = 4; i >= 0; --i) {
        // At spacing 2, one fifth would be 0.4 units, so level 1 uses whole units instead.
        const double step = (i == 1 && s == 1) ? 1.0 : rulerScales[s] / subdivisions[i];
        if (!(std::fabs(inc) * step > 5.0))
            continue;
        // Each level in the loop gets at least one pixel more than the level before it, so coarser
        // ticks are longer.
        tickLength = std::max(tickLength + 1, r.thickness / (i + 1) - 1);
        const double a = std::min(r.lower, r.upper), b = std::max(r.lower, r.upper);
        const double start = std::floor(a / step) * step;
        const double end = std::ceil(b / step) * step;
        if (end < start)
            continue;
        for (int k = 0;; ++k) {
            const double v = start + k * step;
            if (v > end)
                break;
            Tick tick;
            tick.level = i;
            tick.pos = qRound((v - r.lower) * inc + 1e-12);
            tick.length = tickLength;
            // When numbered ticks are crowded, only every second or fourth carries a number. Zero
            // is always numbered.
            const bool sparse = (numbered <= 6.0 * r.fontHeight && k % 2 != 0) ||
                                (numbered <= 3.0 * r.fontHeight && k % 4 != 0);
            if (i == 0 && !(v != 0 && sparse))
                tick.label = label(v);
            out << tick;
        }
    }
    return out;
}

} // namespace RulerTicks
