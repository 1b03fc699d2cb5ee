#pragma once

#include "PhotoSettings.h"

#include <QDir>
#include <QString>

// The job's own settings, as the user typed them: the speeds, the largest picture that is opened
// and the photo choices. Read once by the window or the command-line tool and handed to the job
// as a value: nothing under it reads a settings file. (The machine itself is a MachineProfile.)
struct JobSettings
{
    QString burnSpeed;   // mm/s
    QString travelSpeed; // mm/s
    // Pictures that declare more pixels are refused before they are decoded.
    double maxPictureMegapixels = 250;
    PhotoSettings photo; // resolution, adjustments and dithering of rasters

    // The values stored in work's Config.ini, group "Zupeta" (and the photo choices of its
    // Slice.ini).
    static JobSettings fromConfig(const QDir& work);
};
