/*
 * Declares a movable, selectable SVG item whose size comes from its own rectangle, not from the
 * renderer's default size. Hover events decide whether the pointer is in the handle zone and set
 * resizing. Mouse moves then resize through ItemResize instead of dragging, and report each new
 * rectangle with SigPosTag.
 */
#pragma once

#include <QCursor>
#include <QGraphicsSvgItem>
#include <QRectF>

class QSvgRenderer;

// A vector drawing placed on the bed: selected, dragged, and resized by its corner handle.
class SvgItem : public QGraphicsSvgItem
{
    Q_OBJECT

public:
    enum
    {
        // Differs from PixmapItem's UserType + 4, so type() tells the two placed items apart.
        Type = UserType + 5
    };

    explicit SvgItem(QGraphicsItem* parent = nullptr);

    // The item shares the renderer with nobody else and deletes it with itself.
    void adoptRenderer(QSvgRenderer* renderer);
    QRectF itemRect() const { return rect; }
    bool isResizing() const { return resizing; }
    Qt::CursorShape cursorShape() const { return cursor.shape(); }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;
    int type() const override { return Type; }
    QPainterPath shape() const override;

signals:
    void SigPosTag(QRectF rect);
    void Sig_PosRect(QRectF rect, QString name);
    void Sig_HidePosTag();
    void Sig_ShowPos(QRectF rect);

public slots:
    // Keeps only the size given. The origin stays at 0,0.
    void ResetRect(QRectF rect);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    // The size used until ResetRect is first called.
    QRectF rect = QRectF(0, 0, 400, 400);
    bool resizing = false;
    QCursor cursor;
    // Scene position of the last press or resize step, from which the next step is measured.
    QPointF lastPos;
    // Passed to ItemResize::inHandleZone on both hover enter and hover move.
    int handleTolerance = 8;
};
