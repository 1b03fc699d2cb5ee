#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

class QIODevice;
class WorkProgress;

// The machine words a raster job is written with.
struct RasterGcodeSettings
{
    QByteArray laserOnLine;  // with its line end
    QByteArray laserOffLine; // with its line end
    double feedZ = 0;        // Z of the first line
    double travelFeed = 0;   // mm/min
    double burnFeed = 0;     // mm/min
    // mm the head runs on past each line's first and last burned pixel with the beam off,
    // so that it is at speed where burning starts; 0 keeps the plain run-by-run body.
    double overscan = 0;
    // mm added to every X of the right-to-left lines, against the lag between directions.
    double scanOffset = 0;
};

// A G-code line template with %1 and %2 in it, split once so that filling it is a few appends.
class LineTemplate
{
public:
    explicit LineTemplate(const QString& text);
    void append(QByteArray& out, const QByteArray& first, const QByteArray& second = QByteArray()) const;

private:
    QVector<QByteArray> pieces; // literal, argument, literal, argument, ... literal
    QVector<int> arguments;     // 1 or 2 for each argument slot
};

// Writes serpentine runs of dark pixels as burning moves. The picture's bottom row is written
// first with Y growing upward; even rows run left to right, odd rows right to left. A run is
// burned exactly over its dark pixels: X is a pixel's left edge on left-to-right rows and its
// right edge on right-to-left rows, and a run still open at a row's end closes at that edge,
// so the beam is off at every row's end and at the end of the body. With overscan a line
// with dark pixels is one pass at burning speed from before its first run to beyond its
// last, the beam switched on for each run; lines without dark pixels are not travelled.
class RasterGcodeWriter
{
public:
    struct Templates
    {
        QString feedZ = QStringLiteral("G0 Z%1 F3000\n");
        QString travelTo = QStringLiteral("G0 X%1 Y%2 \n");
        QString burnFeed = QStringLiteral("G1 F%1 \n");
        QString burnStart = QStringLiteral("G1 X%1 Y%2  \n");
        QString burnTo = QStringLiteral("G1 X%1 Y%2 \n");
        QString travelFeed = QStringLiteral("G0 F%1 \n");
    };

    RasterGcodeWriter(const RasterGcodeSettings& settings, const Templates& templates);

    // Writes the body for picture at scale mm per pixel, offset by (originX, originY) mm.
    // Returns false when the device refused a write (the device's errorString says why) or
    // when progress asked to stop.
    bool write(const QImage& picture, double scale, double originX, double originY, QIODevice* out,
               WorkProgress* progress = nullptr) const;

    // The settings' overscan and scan offset as they will be used: a value that is not a
    // number, or a negative overscan, counts as 0.
    static double usableOverscan(double mm);
    static double usableOffset(double mm);

    // A number as QString::arg(double) writes it: format 'g', six significant digits.
    static QByteArray number(double value);

private:
    RasterGcodeSettings settings;
    LineTemplate feedZLine, travelToLine, burnFeedLine, burnStartLine, burnToLine, travelFeedLine;
};
