/*
 * Shows one bed item as a QGraphicsObject: show() takes the document's item, decode() turns its
 * source into an SVG renderer or an image, and paint() draws it through the placement's transform.
 * A press, move and release either drag the item with Qt's own move or, when hovering found the
 * pointer at the corner handle, resize it step by step. Only the release reports the result,
 * through placementEdited and only when it differs from the placement last shown; the drawn size
 * and position stay ahead of place until show() brings the document's values.
 */
#include "BedItemGraphic.h"

#include "ItemResize.h"
#include "SelectionPen.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QSvgRenderer>

BedItemGraphic::BedItemGraphic(const BedItem& item, QGraphicsItem* parent) : QGraphicsObject(parent), id(item.id)
{
    setAcceptHoverEvents(true);
    setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    show(item);
}

BedItemGraphic::~BedItemGraphic() = default;

void BedItemGraphic::show(const BedItem& item)
{
    // Decodes on the first call, when both picture and drawing are empty, and again whenever the
    // source changed; a source that decoded to nothing is tried again on each show().
    if (item.source != shownSource || (picture.isNull() && !drawing))
        decode(item.source);
    // Needed before size changes, because boundingRect() is computed from size.
    prepareGeometryChange();
    place = item.placement;
    // The size comes back from the placement, dropping any resize shown but not taken by the
    // document.
    size = place.size;
    setPos(place.position);
    setToolTip(item.name);
    update();
}

void BedItemGraphic::decode(const ItemSource& source)
{
    shownSource = source;
    // Both are cleared so that at most one of them holds the new source.
    picture = QImage();
    drawing.reset();
    if (source.isDrawing())
        drawing = std::make_unique<QSvgRenderer>(source.bytes);
    else
        picture = QImage::fromData(source.bytes);
    // The drawing is drawn into its stated size, the picture pixel for pixel: the extent the
    // placement's transform expects.
    extent = source.naturalSize();
    // With no natural size the SVG's default size or the image's pixel size is used; if that is
    // empty too, paint() draws nothing but the selection frame.
    if (extent.isEmpty())
        extent = drawing ? QSizeF(drawing->defaultSize()) : QSizeF(picture.size());
}

QRectF BedItemGraphic::boundingRect() const
{
    // Two units around for the frame's pen and seven more to the right and below for the 5 by 5
    // handle square drawn at the far corner: a 100 by 50 item gives a box from (-2,-2) to
    // (107,57).
    return localRect().adjusted(-2, -2, 7, 7);
}

QPainterPath BedItemGraphic::shape() const
{
    QPainterPath path;
    // Hits and selection cover the item's own rectangle, not the handle square outside it.
    path.addRect(localRect());
    return path;
}

void BedItemGraphic::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (!extent.isEmpty()) {
        // The position is zeroed because pos() already places the item, and the drawn size
        // replaces the placement's, so a resize under way shows scaled.
        ItemPlacement local = place;
        local.position = QPointF();
        local.size = size;
        painter->save();
        // Combined with the painter's transform, so the item's scene position stays in effect.
        painter->setTransform(local.transform(extent), true);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // A valid drawing comes first; an invalid one draws nothing, since picture stays null for
        // a drawing source.
        if (drawing && drawing->isValid())
            drawing->render(painter, QRectF(QPointF(), extent));
        else if (!picture.isNull())
            painter->drawImage(QRectF(QPointF(), extent), picture);
        painter->restore();
    }
    if (option->state & QStyle::State_Selected) {
        painter->setPen(SelectionPen::pen());
        painter->drawRect(localRect());
        painter->drawRect(QRectF(size.width(), size.height(), 5, 5));
    }
}

void BedItemGraphic::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The press point is where the first resize step is measured from; dragged is cleared so that
    // a plain click reports nothing on release.
    lastPointer = event->scenePos();
    dragged = false;
    QGraphicsObject::mousePressEvent(event);
}

void BedItemGraphic::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Any move counts as a drag, even one that ItemResize refuses below.
    dragged = true;
    if (!resizing) {
        QGraphicsObject::mouseMoveEvent(event);
        return;
    }
    ItemResize::Step step;
    // The last pointer is updated even when the step is refused, so the next step measures only
    // the motion since then.
    const bool scalable = ItemResize::step(localRect(), pos(), lastPointer, event->scenePos(), &step);
    lastPointer = event->scenePos();
    if (!scalable)
        return;
    prepareGeometryChange();
    size = step.reported.size();
    setPos(step.newPos);
}

void BedItemGraphic::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // resizing is cleared so the next press moves the item unless hovering finds the handle again.
    QGraphicsObject::mouseReleaseEvent(event);
    resizing = false;
    if (!dragged)
        return;
    dragged = false;
    const ItemPlacement edited = shownPlacement();
    // The graphic is not put back here: show() does it when the document answers.
    if (edited != place)
        emit placementEdited(id, edited);
}

ItemPlacement BedItemGraphic::shownPlacement() const
{
    ItemPlacement shown = place;
    // pos() also follows the item when Qt moved it along with other selected items.
    shown.position = pos();
    shown.size = size;
    return shown;
}

void BedItemGraphic::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    // Resize or move is chosen while hovering, so it is already set when a press arrives; the
    // handle zone reaches handleTolerance scene units around the corner.
    resizing = ItemResize::inHandleZone(scenePos(), localRect(), event->scenePos(), handleTolerance);
    setCursor(resizing ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
    QGraphicsObject::hoverMoveEvent(event);
}

void BedItemGraphic::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    resizing = false;
    unsetCursor();
    QGraphicsObject::hoverLeaveEvent(event);
}
