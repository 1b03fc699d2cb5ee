/*
 * Computes arc geometry from a step's centre, radius and signed sweep, with each function
 * measuring its start angle from the from point around the centre. A sweep of 0 or more turns with
 * rising angle. Bounds test each axis direction against the sweep. Flattening picks a piece count
 * from the chord error and spreads the angle evenly across the pieces.
 */
#include "GcodeArc.h"

#include <cmath>

namespace GcodeArc {

namespace {
constexpr double pi = 3.14159265358979323846;
}

double length(const GcodeStep& arc)
{
    return std::hypot(arc.radius * arc.sweep, arc.to.z - arc.from.z);
}

void addTo(GcodeBounds& bounds, const GcodeStep& arc)
{
    bounds.add(arc.from.x, arc.from.y);
    bounds.add(arc.to.x, arc.to.y);
    const double start = std::atan2(arc.from.y - arc.centreY, arc.from.x - arc.centreX);
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double angle = quarter * pi / 2;
        // How far the arc turns from its start to reach this axis direction.
        double turn = arc.sweep >= 0 ? angle - start : start - angle;
        turn = std::fmod(turn, 2 * pi);
        if (turn < 0)
            turn += 2 * pi;
        if (turn <= std::abs(arc.sweep))
            bounds.add(arc.centreX + arc.radius * std::cos(angle),
                       arc.centreY + arc.radius * std::sin(angle));
    }
}

QVector<QPointF> points(const GcodeStep& arc, double tolerance, int maxPieces)
{
    // A chord of angle a strays r (1 - cos(a/2)) from its arc.
    int pieces = 1;
    // A tolerance of 0 or one at least as large as the radius gives no usable step, so the code
    // falls back to one piece per quarter turn. With r 10 and tolerance 0.01, step = 2·acos(0.999)
    // ≈ 0.0894 rad, so a half turn takes 36 pieces.
    if (tolerance > 0 && tolerance < arc.radius) {
        const double step = 2 * std::acos(1 - tolerance / arc.radius);
        pieces = int(std::ceil(std::abs(arc.sweep) / step));
    } else {
        pieces = int(std::ceil(std::abs(arc.sweep) / (pi / 2)));
    }
    pieces = std::max(1, std::min(pieces, maxPieces));
    const double start = std::atan2(arc.from.y - arc.centreY, arc.from.x - arc.centreX);
    QVector<QPointF> out;
    out.reserve(pieces);
    for (int i = 1; i < pieces; ++i) {
        const double angle = start + arc.sweep * i / pieces;
        out << QPointF(arc.centreX + arc.radius * std::cos(angle),
                       arc.centreY + arc.radius * std::sin(angle));
    }
    // The last point is the step's own end rather than a computed one, so rounding leaves no gap
    // before the next move.
    out << QPointF(arc.to.x, arc.to.y);
    return out;
}

} // namespace GcodeArc
