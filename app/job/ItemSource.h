#pragma once

#include "BedLimits.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>

// What an item is made from, kept whole with the item so that a project carries it to another
// computer: the bytes of a picture (JPEG, PNG or BMP) or of an SVG drawing. Never a path into
// the work folder.
struct ItemSource
{
    enum class Kind
    {
        Picture,
        Drawing
    };

    Kind kind = Kind::Picture;
    QByteArray format; // "jpeg", "png", "bmp" or "svg"
    QByteArray bytes;

    bool isDrawing() const { return kind == Kind::Drawing; }
    bool operator==(const ItemSource& o) const
    {
        return kind == o.kind && format == o.format && bytes == o.bytes;
    }
    bool operator!=(const ItemSource& o) const { return !(*this == o); }

    // Empty when the bytes are what kind and format say, read from their header only: a picture
    // of a known format that declares a size within limits.maxPictureMegapixels (checked before
    // any pixel is decoded), or an XML document whose root is <svg>. Else the problem, in words
    // that follow the item's or the file's name ("the picture is damaged: ...").
    QString problem(const BedLimits& limits) const;

    // The picture's size in pixels as its header declares it; invalid for a drawing.
    QSize declaredSize() const;
    // The source's own extent: a picture's pixels, a drawing's size in mm (96 px per inch where
    // it states pixels); empty when it cannot be told.
    QSizeF naturalSize() const;
    // The file suffix the source's format is written with ("jpg", "png", "bmp", "svg").
    QString suffix() const;

    // The file read whole: a drawing when its name ends in ".svg", else a picture whose format
    // is told by its content. Returns a source whose problem() is empty, or fills error with a
    // sentence naming the file.
    static ItemSource fromFile(const QString& path, const BedLimits& limits, QString* error);

    // The kind a format name stands for; false for a format no item carries.
    static bool kindOf(const QByteArray& format, Kind* kind);
};
