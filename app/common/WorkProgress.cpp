/*
 * Keeps the current step and its whole percent, and tells the listener when a step begins or the
 * percent changes.
 */
#include "WorkProgress.h"

#include <algorithm>
#include <cmath>

void WorkProgress::begin(const QString& name)
{
    step = name;
    percent = 0;
    if (listener)
        listener(step, 0);
}

void WorkProgress::report(double fraction)
{
    const double bounded = std::isfinite(fraction) ? std::min(1.0, std::max(0.0, fraction)) : 0.0;
    // The value is truncated, so 0.996 gives 99, and 100 is reached only at exactly 1.
    const int now = int(bounded * 100);
    if (now == percent)
        return;
    percent = now;
    if (listener)
        listener(step, now);
}
