#pragma once

#include "BedCheck.h"
#include "FirmwareCheck.h"
#include "GcodeEstimate.h"
#include "GcodeSanity.h"
#include "UploadJobMaker.h"

#include <QByteArray>
#include <QString>

class WorkProgress;

// What a made print file will do, read back once as the window's Preview and Start read it:
// its estimate, the first line no sound job contains, the first line its firmware refuses, whether it stays on the bed, and a
// picture of its moves sized for a phone's screen.
struct JobReview
{
    static constexpr int picturePixels = 1200; // the longer side, at most

    GcodeEstimate estimate;
    GcodeSanity::Finding sanity;
    FirmwareCheck::Finding firmware; // for reading.machine's firmware
    Firmware checkedFor = Firmware::Unknown;
    BedCheck bed;
    QByteArray previewPng; // empty when the file moves nothing
    QString pictureProblem;

    // Runs on any thread. False with a sentence when the file cannot be read, or with the
    // sentence empty when progress asked to stop.
    static bool read(const QString& file, const UploadJobMaker::Reading& reading, JobReview* review,
                     WorkProgress* progress, QString* errorText);
};
