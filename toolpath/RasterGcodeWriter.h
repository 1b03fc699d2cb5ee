#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

class QIODevice;

// The machine words a raster job is written with.
struct RasterGcodeSettings
{
    QByteArray laserOnLine;  // with its line end
    QByteArray laserOffLine; // with its line end
    double feedZ = 0;        // Z of the first line
    double travelFeed = 0;   // mm/min
    double burnFeed = 0;     // mm/min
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
// so the beam is off at every row's end and at the end of the body.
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
    // Returns false when the device refused a write; the device's errorString says why.
    bool write(const QImage& picture, double scale, double originX, double originY, QIODevice* out) const;

    // A number as QString::arg(double) writes it: format 'g', six significant digits.
    static QByteArray number(double value);

private:
    RasterGcodeSettings settings;
    LineTemplate feedZLine, travelToLine, burnFeedLine, burnStartLine, burnToLine, travelFeedLine;
};
