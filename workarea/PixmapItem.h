#pragma once

#include <QCursor>
#include <QGraphicsPixmapItem>
#include <QObject>
#include <QPixmap>
#include <QRectF>

// A picture placed on the bed, one scene unit per pixel until it is resized. The picture is
// decoded once and drawn into the item's rectangle, so resizing follows the pointer and the
// picture never degrades: every size is drawn from the full original.
class PixmapItem : public QObject, public QGraphicsPixmapItem
{
    Q_OBJECT

public:
    enum
    {
        Type = UserType + 4
    };

    explicit PixmapItem(QGraphicsItem* parent = nullptr);

    // The file the picture comes from; it is decoded here, once.
    void setFileName(const QString& name);
    QString fileName() const { return file; }
    void setItemRect(const QRectF& r) { ResetRect(r); }
    QRectF itemRect() const { return rect; }
    bool isResizing() const { return resizing; }
    Qt::CursorShape cursorShape() const { return cursor.shape(); }
    // The picture as it is drawn: scaled to the rectangle's whole-pixel size.
    QImage renderedPicture() const;

    // Sets the size; the position stays. Not a slot.
    void ResetRect(QRectF rect);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

signals:
    void SigPosTag(QRectF rect);
    void Sig_PosTag(QPointF pos, QString name);
    void Sig_PosRect(QRectF rect, QString name);
    void Sig_HidePosTag();
    void Sig_ShowPos(QRectF rect);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    static constexpr double enterTolerance = 20;
    static constexpr double moveTolerance = 10;

    QRectF rect = QRectF(0, 0, 0, 0);
    QString file;
    bool resizing = false;
    QCursor cursor;
    QPointF lastPos;
};
