#pragma once

#include "BedLayout.h"
#include "BedLimits.h"

#include <QByteArray>
#include <QString>

class JsonDataStrings;
class QIODevice;

// Reads a project file whole and checks all of it before anyone uses it: the JSON, the format
// and its version, every item's settings and the header of every embedded source (a picture's
// declared size is checked before any pixel is decoded). The result is either the whole bed or
// a sentence naming the file, the item and the problem; never part of a bed.
class ProjectReader
{
public:
    struct Result
    {
        BedLayout layout;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    static Result read(const QString& path, const BedLimits& limits);
    // The same for text held in memory; fileName names it in messages.
    static Result parse(const QByteArray& text, const BedLimits& limits, const QString& fileName);
    // The same from an open device, read sliceBytes at a time; fileName names it in messages.
    static Result read(QIODevice& device, const BedLimits& limits, const QString& fileName,
                       qint64 sliceBytes = 1024 * 1024);

private:
    static Result parse(JsonDataStrings& strings, const BedLimits& limits, const QString& fileName);
};
