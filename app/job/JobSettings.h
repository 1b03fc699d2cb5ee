#pragma once

#include "PhotoSettings.h"

#include <QDir>
#include <QString>

// The machine words and speeds a job is written with, as the user typed them in the export
// settings. Read from Config.ini once by the window or the command-line tool and handed to the
// job as a value: nothing under it reads a settings file.
struct JobSettings
{
    QString laserOn;
    QString laserOff;
    QString cncOn;
    QString cncOff;
    QString burnSpeed;   // mm/s
    QString travelSpeed; // mm/s
    QString feedZ;       // mm
    QString travelZ;     // mm
    // Pictures that declare more pixels are refused before they are decoded.
    double maxPictureMegapixels = 250;
    PhotoSettings photo; // resolution, adjustments, dithering, overscan and power of rasters

    // The values stored in work's Config.ini, group "Zupeta" (and the photo choices of its
    // Slice.ini).
    static JobSettings fromConfig(const QDir& work);
};
