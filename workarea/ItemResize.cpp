/*
 * Geometry for dragging a placed item by its corner: a hit test for the bottom-right handle, and
 * one scaling step that keeps the aspect ratio.
 */
#include "ItemResize.h"

#include <cmath>

namespace ItemResize {

bool inHandleZone(const QPointF& scenePos, const QRectF& rect, const QPointF& pointer, double tolerance)
{
    // The comparisons are strict, so a pointer exactly tolerance away from the corner is outside.
    const QPointF corner = scenePos + QPointF(rect.x() + rect.width(), rect.y() + rect.height());
    return corner.x() - tolerance < pointer.x() && pointer.x() < corner.x() + tolerance &&
           corner.y() - tolerance < pointer.y() && pointer.y() < corner.y() + tolerance;
}

bool step(const QRectF& rect, const QPointF& pos, const QPointF& lastPointer, const QPointF& pointer,
          Step* out)
{
    const double w = rect.width();
    const double h = rect.height();
    if (!(w > 0) || !std::isfinite(w) || !std::isfinite(h))
        return false;
    double dx = pointer.x() - lastPointer.x();
    const double dy = pointer.y() - lastPointer.y();
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return false;
    // Example: with w 10, a dx of -12 becomes -9, leaving a width of 1.
    if (w + dx < 1.0)
        dx = 1.0 - w;
    // Both sides scale by one factor, and only dy moves the item. With w 10, h 5 and dx 4, f is
    // 1.4, the size becomes 14 × 7 and the position shifts left by 2.
    const double f = (dx + w) / w;
    out->reported = QRectF(rect.x() + dx / 2, rect.y() + dy / 2, w * f, h * f);
    out->newPos = QPointF(pos.x() - dx / 2, pos.y() - dy / 2);
    return true;
}

} // namespace ItemResize
