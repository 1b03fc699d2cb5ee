#pragma once

#include <QPointF>
#include <QRectF>

// The geometry both placed items share: the resize handle's zone and one resize step.
namespace ItemResize {

enum
{
    PixmapItemType = 65540,
    SvgItemType = 65541
}; // QGraphicsItem::UserType + 4 and + 5

// The pointer is in the zone when it lies strictly within tolerance of the rectangle's
// bottom-right corner (item rectangle at the item's scene position).
bool inHandleZone(const QPointF& scenePos, const QRectF& rect, const QPointF& pointer, double tolerance);

struct Step
{
    QRectF reported; // (dx / 2, dy / 2, new width, new height): what the item announces
    QPointF newPos;  // the item's position after the step
};

// One step of a corner drag from lastPointer to pointer: the width follows the horizontal
// movement, the aspect ratio is kept and the item grows about its horizontal centre. The
// width never falls below one unit, so dragging past the left edge cannot turn it inside out.
// Returns false for a rectangle without width, which cannot be scaled.
bool step(const QRectF& rect, const QPointF& pos, const QPointF& lastPointer, const QPointF& pointer,
          Step* out);

} // namespace ItemResize
