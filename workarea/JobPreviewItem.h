#pragma once

#include "PictureRenderer.h"

#include <QGraphicsItem>
#include <QImage>
#include <QPainterPath>

#include <memory>

// Lays a job's toolpath over the placed items: burning moves in one colour, travel moves as
// thin dashed lines. A job of many moves comes as a picture of its burned area instead, made
// anew at the view's scale when the zoom has changed enough to show. Such a picture reads the
// whole job, so it is made off the window's thread; the last one finished is shown, stretched,
// until the new one arrives.
class JobPreviewItem : public QGraphicsItem
{
public:
    enum
    {
        Type = UserType + 20
    };

    // Makes the picture of `area` (scene units) at pixelsPerUnit on a worker thread; a null
    // picture when it cannot (see PictureRenderer::Source).
    using PictureSource = PictureRenderer::Source;

    JobPreviewItem();
    ~JobPreviewItem() override;

    // A small job: its moves, in scene coordinates.
    void setMoves(const QVector<QLineF>& burn, const QVector<QLineF>& travel);
    // A large job: the scene area its burns cover, and where its pictures come from.
    void setPicture(const QRectF& area, PictureSource source);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The scale the shown picture was made at, 0 before the first; for tests.
    double pictureScale() const { return madeAt; }
    // A picture is being made or waits to be; for tests.
    bool rendering() const;
    // Pictures are never made larger than this, whatever the zoom.
    static constexpr double largestPicturePixels = 16e6;

private:
    double scaleFor(double viewScale) const;
    void showPicture(const QImage& made, double scale);

    QPainterPath burnPath;
    QPainterPath travelPath;
    QRectF bounds;
    std::unique_ptr<PictureRenderer> renderer; // only for a large job
    QImage picture;
    double madeAt = 0;
    double askedAt = 0; // the scale of the latest picture asked for
};
