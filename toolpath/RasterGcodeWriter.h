#pragma once

#include "MachineProfile.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

class QIODevice;
class WorkProgress;

// What a raster body is written with: the machine (its firmware, the laser's commands and power,
// the overscan, the scan offset, the Z of the first line and the bed) and the job's speeds.
struct RasterGcodeSettings
{
    MachineProfile machine;
    double travelFeed = 0; // mm/min
    double burnFeed = 0;   // mm/min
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

// Writes serpentine runs of dark pixels (RasterImage::isDark) as burning moves. The picture's
// bottom row is written first with Y growing upward; even rows run left to right, odd rows right
// to left. A run is burned exactly over its dark pixels: X is a pixel's left edge on left-to-right
// rows and its right edge on right-to-left rows, and a run still open at a row's end closes at
// that edge. Lines without dark pixels are not travelled.
//
// Marlin: each run is opened with the on-command and closed with the off-command(s), so the beam
// is off at every row's end; with overscan a line is one pass at burning speed from before its
// first run to beyond its last. GRBL: the body switches the laser on once at power 0 (M4, or M3
// for a constant-power laser) and each line is one pass whose moves carry the power, S<power max>
// across the runs and S0 across the gaps, the lead-in and the lead-out; the travel to the next
// line is a G0 at S0, and the off-command ends the body. Lead-ins and lead-outs stay on the bed.
class RasterGcodeWriter
{
public:
    // The Marlin body's lines, as the earlier generator wrote them.
    struct Templates
    {
        QString feedZ = QStringLiteral("G0 Z%1 F3000\n");
        QString travelTo = QStringLiteral("G0 X%1 Y%2 \n");
        QString burnFeed = QStringLiteral("G1 F%1 \n");
        QString burnStart = QStringLiteral("G1 X%1 Y%2  \n");
        QString burnTo = QStringLiteral("G1 X%1 Y%2 \n");
        QString travelFeed = QStringLiteral("G0 F%1 \n");
    };

    // Millimetres to a thousandth, feeds (mm/min) to a tenth.
    static constexpr int mmDecimals = 3;
    static constexpr int feedDecimals = 1;

    RasterGcodeWriter(const RasterGcodeSettings& settings, const Templates& templates);

    // Writes the body for picture at scale mm per pixel, offset by (originX, originY) mm.
    // Returns false when the device refused a write (the device's errorString says why), when a
    // number is beyond what G-code can carry, or when progress asked to stop. notice, when given,
    // receives what the user should know about a body that was written (overscan shortened).
    bool write(const QImage& picture, double scale, double originX, double originY, QIODevice* out,
               WorkProgress* progress = nullptr, QString* notice = nullptr) const;

    // The settings' overscan and scan offset as they will be used: a value that is not a
    // number, or a negative overscan, counts as 0.
    static double usableOverscan(double mm);
    static double usableOffset(double mm);

    // A length in mm as every raster body writes it; empty when it cannot be written.
    static QByteArray number(double mm);

private:
    RasterGcodeSettings settings;
    LineTemplate feedZLine, travelToLine, burnFeedLine, burnStartLine, burnToLine, travelFeedLine;
};
