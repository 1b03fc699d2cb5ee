#pragma once

#include "GcodeBounds.h"

#include <QString>

// Whether a job's burned area stays on the machine's bed, which spans (0, 0) to
// (width, height) mm with Y up: how far it leaves it on each side.
struct BedCheck
{
    static constexpr double defaultWidth = 400, defaultHeight = 400; // mm
    // Overshoots smaller than this are the rounding of the generators' numbers.
    static constexpr double tolerance = 0.001;

    double width = defaultWidth, height = defaultHeight;
    // Overshoot in mm on each side, 0 where the job stays inside.
    double left = 0;   // below X 0
    double right = 0;  // beyond X width
    double bottom = 0; // below Y 0
    double top = 0;    // beyond Y height

    // A bed size that is not a positive finite number counts as the default.
    static BedCheck of(const GcodeBounds& burned, double bedWidth, double bedHeight);

    bool fits() const { return left == 0 && right == 0 && bottom == 0 && top == 0; }
    // "The job leaves the 400 × 400 mm bed: 5 mm left of X 0, 12.5 mm beyond Y 400." Empty when
    // it fits.
    QString text() const;
};
