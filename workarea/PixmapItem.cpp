/*
 * Draws a decoded picture scaled into the item's own rectangle. The rectangle's origin stays at
 * 0,0, and pos() carries the placement. Hover events use ItemResize::inHandleZone to set the
 * cursor and the resizing flag. A drag that follows either moves the item through the base class
 * or resizes it through ItemResize::step, reporting each new rectangle with SigPosTag.
 * renderedPicture and paint truncate to the same whole-pixel size.
 */
#include "PixmapItem.h"

#include "ItemResize.h"
#include "SelectionPen.h"

#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

PixmapItem::PixmapItem(QGraphicsItem* parent) : QGraphicsPixmapItem(parent)
{
    setZValue(0);
    setAcceptDrops(true);
    setAcceptHoverEvents(true);
    setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
}

void PixmapItem::setFileName(const QString& name)
{
    file = name;
    setPixmap(QPixmap(name));
}

QRectF PixmapItem::boundingRect() const
{
    // The extra 20 units to the right and bottom cover the 5-unit handle square that paint draws
    // past the rectangle's corner.
    return QRectF(rect.x(), rect.y(), rect.width() + 20, rect.height() + 20);
}

QPainterPath PixmapItem::shape() const
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

QImage PixmapItem::renderedPicture() const
{
    // Truncates to whole pixels, for example 100.7 by 50.2 becomes 100 by 50. A rectangle under 1
    // pixel in either side gives a null image.
    const QSize size(int(rect.width()), int(rect.height()));
    if (pixmap().isNull() || size.isEmpty())
        return QImage();
    return pixmap().toImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PixmapItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (option->state & QStyle::State_Selected) {
        painter->setPen(SelectionPen::pen());
        painter->drawRect(rect);
        painter->drawRect(QRectF(rect.x() + rect.width(), rect.y() + rect.height(), 5, 5));
    }
    // Truncated the same way as in renderedPicture, so the painted picture and the exported one
    // have the same size.
    const QRectF target(int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()));
    if (!pixmap().isNull() && !target.isEmpty()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(target, pixmap(), QRectF(pixmap().rect()));
    }
}

void PixmapItem::ResetRect(QRectF r)
{
    qDebug() << "in the pixitem reset rect";
    prepareGeometryChange();
    // Only the size is kept. The origin is reset to 0,0 because the position lives in pos().
    rect = QRectF(0, 0, r.width(), r.height());
    update(boundingRect());
}

void PixmapItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        lastPos = event->scenePos();
    QGraphicsPixmapItem::mousePressEvent(event);
}

void PixmapItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF pointer = event->scenePos();
    // Over the scene's zero lines or beyond them the picture does not follow the pointer.
    if (pointer.x() <= rect.x() || pointer.y() <= rect.y())
        return;
    if (!resizing) {
        update();
        QGraphicsPixmapItem::mouseMoveEvent(event);
        return;
    }
    ItemResize::Step step;
    // lastPos moves to the pointer even when the step is refused, so the next step measures from
    // here and not from an older point.
    const bool scalable = ItemResize::step(rect, pos(), lastPos, pointer, &step);
    lastPos = pointer;
    if (!scalable)
        return;
    ResetRect(step.reported);
    update(boundingRect());
    qDebug() << tr("W:%1 H:%2").arg(step.reported.width() / 10).arg(step.reported.height() / 10);
    emit SigPosTag(step.reported);
    setPos(step.newPos);
}

void PixmapItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (resizing) {
        resizing = false;
        qDebug() << "mouse release checked!";
        emit SigPosTag(rect);
        emit Sig_HidePosTag();
    }
    emit SigPosTag(rect);
    QGraphicsPixmapItem::mouseReleaseEvent(event);
}

void PixmapItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    emit Sig_ShowPos(rect);
    QGraphicsPixmapItem::mouseDoubleClickEvent(event);
}

void PixmapItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    // The enter tolerance of 20 is wider than the move tolerance of 10. Entering only changes the
    // cursor, and hoverMoveEvent decides resizing.
    if (ItemResize::inHandleZone(scenePos(), rect, event->scenePos(), enterTolerance))
        cursor.setShape(Qt::SizeFDiagCursor);
    else
        resizing = false;
    setCursor(cursor);
    update();
    QGraphicsPixmapItem::hoverEnterEvent(event);
}

void PixmapItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    // A press while resizing is true starts a resize instead of a move, because mouseMoveEvent
    // reads this flag.
    resizing = ItemResize::inHandleZone(scenePos(), rect, event->scenePos(), moveTolerance);
    cursor.setShape(resizing ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
    setCursor(cursor);
    update();
    QGraphicsPixmapItem::hoverMoveEvent(event);
}

void PixmapItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    cursor.setShape(Qt::ArrowCursor);
    resizing = false;
    setCursor(cursor);
    emit Sig_HidePosTag();
    QGraphicsPixmapItem::hoverLeaveEvent(event);
}
