#pragma once

#include <QImage>
#include <QList>
#include <QPolygonF>

class WorkProgress;

// Traces the dark areas of a picture into closed outlines with the potrace library.
// Outlines are in the picture's pixel coordinates, y growing downward; curves are
// flattened into straight pieces.
class QxPotrace
{
public:
    struct Polygon
    {
        QPolygonF boundary;
        QList<QPolygonF> holes;
    };

    QxPotrace() = default;

    // How many straight pieces each curved segment becomes.
    void setBezierPrecision(int precision);

    // Traces the dark pixels of picture (RasterImage::isDark: transparent is white). Returns false and
    // keeps no outlines for a null picture, when potrace fails, or when progress asks to stop
    // (checked between stages; potrace itself cannot be interrupted).
    bool trace(const QImage& picture, WorkProgress* progress = nullptr);

    const QList<Polygon>& polygons() const { return traced; }

private:
    int bezierPrecision = 10;
    QList<Polygon> traced;
};
