#pragma once

#include <QDir>
#include <QString>

// The stored choices of photo preparation, as plain values, kept in "Slice.ini", group "Slice",
// beside the threshold. (The machine's raster settings, overscan and power, belong to the
// machine profile.) An absent key reads as its default; text that is no number counts as 0.
struct PhotoSettings
{
    int threshold = 127; // "thread_hold": mid-grey until one is chosen, so a photo burns as it looks
    int brightness = 0;                                 // "brightness", -100..100
    int contrast = 0;                                   // "contrast", -100..100
    double gamma = 1.0;                                 // "gamma", 0.2..5.0
    bool invert = false;                                // "invert"
    QString dither = QStringLiteral("error-diffusion"); // "dither", a dithering kind's name
    double linesPerMm = 10;                             // "lines_per_mm"

    static PhotoSettings read(const QDir& work);

    // The keys, for the controls that store one value as it changes.
    static const QString thresholdKey, brightnessKey, contrastKey, gammaKey, invertKey, ditherKey,
        linesPerMmKey;
};
