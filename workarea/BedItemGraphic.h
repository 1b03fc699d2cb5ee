#pragma once

#include "BedItem.h"

#include <QGraphicsObject>
#include <QImage>

#include <memory>

class QSvgRenderer;

// One item of the bed shown on the work area: its source drawn into its placement, turned and
// mirrored as the job burns it. Dragging it or its corner handle tells the new placement; the
// document decides, and show() brings the item to what the document holds.
class BedItemGraphic : public QGraphicsObject
{
    Q_OBJECT

public:
    enum
    {
        Type = UserType + 6
    };

    explicit BedItemGraphic(const BedItem& item, QGraphicsItem* parent = nullptr);
    ~BedItemGraphic() override;

    int itemId() const { return id; }
    // Shows item as it is now; the source is decoded again only when it changed.
    void show(const BedItem& item);
    ItemPlacement placement() const { return place; }
    // The placement as the item shows it now: moved along with others, or resized.
    ItemPlacement shownPlacement() const;

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

signals:
    // The user moved or resized the item to placement.
    void placementEdited(int id, const ItemPlacement& placement);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    void decode(const ItemSource& source);
    QRectF localRect() const { return QRectF(QPointF(), size); }

    static constexpr double handleTolerance = 8;

    int id = 0;
    ItemSource shownSource;
    QImage picture;
    std::unique_ptr<QSvgRenderer> drawing;
    QSizeF extent; // the source's own size, which the placement maps onto the bed
    ItemPlacement place;
    QSizeF size; // as drawn; differs from place.size while a resize is under way
    bool resizing = false;
    bool dragged = false;
    QPointF lastPointer;
};
