#pragma once

#include <QGraphicsItem>
#include <QImage>
#include <QPainterPath>

#include <functional>

// Lays a job's toolpath over the placed items: burning moves in one colour, travel moves as
// thin dashed lines. A job of many moves comes as a picture of its burned area instead, made
// anew at the view's scale when the zoom has changed enough to show.
class JobPreviewItem : public QGraphicsItem
{
public:
    enum
    {
        Type = UserType + 20
    };

    // Makes the picture of `area` (scene units) at pixelsPerUnit; a null picture when it cannot.
    using PictureSource = std::function<QImage(const QRectF& area, double pixelsPerUnit)>;

    JobPreviewItem();

    // A small job: its moves, in scene coordinates.
    void setMoves(const QVector<QLineF>& burn, const QVector<QLineF>& travel);
    // A large job: the scene area its burns cover, and where its pictures come from.
    void setPicture(const QRectF& area, PictureSource source);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The scale the shown picture was made at, 0 before the first; for tests.
    double pictureScale() const { return madeAt; }
    // Pictures are never made larger than this, whatever the zoom.
    static constexpr double largestPicturePixels = 16e6;

private:
    double scaleFor(double viewScale) const;

    QPainterPath burnPath;
    QPainterPath travelPath;
    QRectF bounds;
    PictureSource source;
    QImage picture;
    double madeAt = 0;
};
