/*
 * Builds items for the bed tests. picture encodes a white bitmap with a black rectangle in its
 * middle into memory in the given format. drawing wraps SVG path data in a document sized in mm,
 * and item places a source on the bed with a name and a route.
 */
#pragma once

#include "BedItem.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

// Small items for the bed's tests: pictures made in memory, drawings from SVG path data.
namespace BedFixtures {

inline ItemSource picture(QSize size = QSize(40, 30), const char* format = "png")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The rectangle is half the size and centred: at 40 × 30 it covers (10, 7) with size 20 × 15.
    QPainter(&image).fillRect(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2), Qt::black);
    ItemSource source;
    QBuffer buffer(&source.bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    // The name "jpg" is stored as "jpeg"; any other format name is kept as given.
    source.format = QByteArray(format) == "jpg" ? QByteArray("jpeg") : QByteArray(format);
    return source;
}

// A drawing width × height mm whose user units are millimetres.
inline ItemSource drawing(const QByteArray& pathData, int width = 100, int height = 100)
{
    ItemSource source;
    source.kind = ItemSource::Kind::Drawing;
    source.format = "svg";
    const QByteArray w = QByteArray::number(width), h = QByteArray::number(height);
    // The viewBox matches the width and height, so one user unit is one millimetre.
    source.bytes = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "mm\" height=\"" + h +
                   "mm\" viewBox=\"0 0 " + w + " " + h + "\"><path d=\"" + pathData + "\"/></svg>";
    return source;
}

inline BedItem item(const QString& name, ItemSource source, GcodeJob::Route route, const QRectF& place)
{
    BedItem i;
    i.name = name;
    i.source = std::move(source);
    i.route = route;
    i.placement.position = place.topLeft();
    i.placement.size = place.size();
    return i;
}

} // namespace BedFixtures
