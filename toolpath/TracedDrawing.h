#pragma once

#include "QxPotrace.h"

#include <QImage>
#include <QString>

class QPainter;

// The outlines of a black-and-white picture, traced once and written as an SVG drawing in the
// picture's pixel units. No display needed.
class TracedDrawing
{
public:
    // Traces picture. A null picture gives a drawing without outlines.
    void trace(const QImage& picture);

    // Writes the outlines to path. Returns false with a sentence naming the file when it
    // cannot be written.
    bool save(const QString& path, QString* errorText) const;

    // Paints every outline and hole with the painter's pen, unfilled.
    void draw(QPainter* painter) const;

    const QList<QxPotrace::Polygon>& polygons() const { return potrace.polygons(); }

private:
    QImage image;
    QxPotrace potrace;
};
