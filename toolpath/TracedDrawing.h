#pragma once

#include "QxPotrace.h"

#include <QImage>
#include <QString>

class QPainter;
class WorkProgress;

// The outlines of a black-and-white picture, traced once and written as an SVG drawing in the
// picture's pixel units. No display needed.
class TracedDrawing
{
public:
    // Traces picture. A null picture gives a drawing without outlines. Returns false, with no
    // outlines, when progress asked to stop.
    bool trace(const QImage& picture, WorkProgress* progress = nullptr);

    // Writes the outlines to path, through a temporary file in the same folder that takes the
    // final name only when it is complete. Returns false with a sentence naming the file when
    // it cannot be written, and false with errorText untouched when progress asked to stop.
    bool save(const QString& path, QString* errorText, WorkProgress* progress = nullptr) const;

    // Paints every outline and hole with the painter's pen, unfilled.
    void draw(QPainter* painter) const;

    const QList<QxPotrace::Polygon>& polygons() const { return potrace.polygons(); }

private:
    QImage image;
    QxPotrace potrace;
};
