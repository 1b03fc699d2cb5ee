#pragma once

#include <QDir>
#include <QString>

// The stored settings of photo engraving, as plain values. The preparation window's choices
// live in "Slice.ini", group "Slice", beside the threshold; the machine's raster settings in
// "Config.ini", group "Zupeta". An absent key reads as its default; text that is no number
// counts as 0.
struct PhotoSettings
{
    // Slice.ini
    int threshold = 0;                                  // "thread_hold"
    int brightness = 0;                                 // "brightness", -100..100
    int contrast = 0;                                   // "contrast", -100..100
    double gamma = 1.0;                                 // "gamma", 0.2..5.0
    bool invert = false;                                // "invert"
    QString dither = QStringLiteral("error-diffusion"); // "dither", a dithering kind's name
    double linesPerMm = 10;                             // "lines_per_mm"

    // Config.ini
    double overscan = 2;                       // "overscan", mm
    double scanOffset = 0;                     // "scan_offset", mm
    QString firmware = QStringLiteral("auto"); // "firmware": auto, marlin or grbl
    // "power_min" and "power_max"; empty when absent, for the firmware's defaults.
    QString powerMin;
    QString powerMax;

    static PhotoSettings read(const QDir& work);

    // The keys, for the controls that store one value as it changes.
    static const QString thresholdKey, brightnessKey, contrastKey, gammaKey, invertKey, ditherKey,
        linesPerMmKey;
};
