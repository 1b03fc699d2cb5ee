/*
 * Draws an SVG through its renderer into the item's own rectangle, whose origin stays at 0,0 while
 * pos() holds the placement. Hover events use ItemResize::inHandleZone to set the resizing flag
 * and the cursor. A drag then either moves the item through the base class or resizes it through
 * ItemResize::step, reporting each new rectangle with SigPosTag.
 */
#include "SvgItem.h"

#include "ItemResize.h"
#include "SelectionPen.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QSvgRenderer>

SvgItem::SvgItem(QGraphicsItem* parent) : QGraphicsSvgItem(parent)
{
    setZValue(0);
    setAcceptDrops(true);
    setAcceptHoverEvents(true);
    setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
}

void SvgItem::adoptRenderer(QSvgRenderer* renderer)
{
    // Making the item the renderer's parent deletes the renderer with the item.
    renderer->setParent(this);
    setSharedRenderer(renderer);
}

QRectF SvgItem::boundingRect() const
{
    // The 2-unit margin holds the selection frame, which is drawn 2 units outside the rectangle.
    // The drawing itself is also rendered into this larger area.
    return rect.adjusted(-2, -2, 2, 2);
}

QPainterPath SvgItem::shape() const
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

void SvgItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (!renderer()->isValid())
        return;
    // With no element id the whole document is drawn. Otherwise only that element is drawn,
    // stretched to the area.
    if (elementId().isEmpty())
        renderer()->render(painter, boundingRect());
    else
        renderer()->render(painter, elementId(), boundingRect());
    if (option->state & QStyle::State_Selected) {
        painter->setPen(SelectionPen::pen());
        painter->drawRect(int(rect.x() - 2), int(rect.y() - 2), int(rect.width() + 4),
                          int(rect.height() + 4));
        painter->drawRect(QRectF(rect.x() + rect.width(), rect.y() + rect.height(), 5, 5));
    }
}

void SvgItem::ResetRect(QRectF r)
{
    prepareGeometryChange();
    // Only the size is kept. The origin is reset to 0,0 because the position lives in pos().
    rect = QRectF(0, 0, r.width(), r.height());
    update(boundingRect());
}

void SvgItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Records the press point, so the first resize step measures from where the drag began.
    if (event->button() == Qt::LeftButton)
        lastPos = event->scenePos();
    update();
    QGraphicsSvgItem::mousePressEvent(event);
}

void SvgItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // resizing was set by hoverMoveEvent. When it is false, the base class drags the item.
    if (!resizing) {
        update();
        QGraphicsSvgItem::mouseMoveEvent(event);
        return;
    }
    const QPointF pointer = event->scenePos();
    ItemResize::Step step;
    const bool scalable = ItemResize::step(rect, pos(), lastPos, pointer, &step);
    // lastPos moves even when the step is refused, so the next step measures from the current
    // pointer.
    lastPos = pointer;
    if (!scalable)
        return;
    ResetRect(step.reported);
    update(boundingRect());
    emit SigPosTag(step.reported);
    setPos(step.newPos);
}

void SvgItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // The resize ends on release, and the final rectangle is reported once more.
    resizing = false;
    emit SigPosTag(rect);
    QGraphicsSvgItem::mouseReleaseEvent(event);
}

void SvgItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsSvgItem::mouseDoubleClickEvent(event);
}

void SvgItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    if (ItemResize::inHandleZone(scenePos(), rect, event->scenePos(), handleTolerance))
        cursor.setShape(Qt::SizeFDiagCursor);
    else
        resizing = false;
    setCursor(cursor);
    update();
    QGraphicsSvgItem::hoverEnterEvent(event);
}

void SvgItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    // The flag read by the next mouse move is set here, on every hover move.
    resizing = ItemResize::inHandleZone(scenePos(), rect, event->scenePos(), handleTolerance);
    cursor.setShape(resizing ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
    setCursor(cursor);
    update();
    QGraphicsSvgItem::hoverMoveEvent(event);
}

void SvgItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    cursor.setShape(Qt::ArrowCursor);
    resizing = false;
    setCursor(cursor);
    update();
    emit Sig_HidePosTag();
    QGraphicsSvgItem::hoverLeaveEvent(event);
}
