#pragma once

#include "GcodeBounds.h"
#include "GcodeStep.h"

#include <QPointF>
#include <QVector>

// The geometry of the arc of a G2/G3 step: its length, its extent and its flattening into
// straight pieces.
namespace GcodeArc {

// Length of the path, the helix's climb in Z included.
double length(const GcodeStep& arc);

// Adds the arc's points farthest out on each side (not only its ends) to bounds.
void addTo(GcodeBounds& bounds, const GcodeStep& arc);

// The points of the arc after its start, ending exactly at its end, such that no chord strays
// more than tolerance mm from the arc (and at most maxPieces pieces, for absurd radii).
QVector<QPointF> points(const GcodeStep& arc, double tolerance, int maxPieces = 4096);

} // namespace GcodeArc
