/*
 * Reads a made print file once through ToolpathPreview and fills a JobReview from it: the
 * estimate, the sanity and bed checks, the firmware check for the reading's machine, and a PNG
 * picture of its moves. Progress is reported in two stages, reading and drawing, and the load's
 * callback returns false to stop reading as soon as progress asks to cancel.
 */
#include "JobReview.h"

#include "ToolpathPreview.h"
#include "WorkProgress.h"

#include <QBuffer>
#include <QCoreApplication>

#include <algorithm>

bool JobReview::read(const QString& file, const UploadJobMaker::Reading& reading, JobReview* review,
                     WorkProgress* progress, QString* errorText)
{
    WorkProgress::begin(progress, QCoreApplication::translate("JobReview", "Reading the G-code"));
    ToolpathPreview::Options options;
    options.read = reading.read;
    options.planner = reading.planner;
    ToolpathPreview preview;
    // Bytes done become a fraction of the total; a total of zero reports 0 instead of dividing by
    // it.
    const bool loaded = preview.load(file, options, errorText, [progress](qint64 done, qint64 total) {
        WorkProgress::report(progress, total > 0 ? double(done) / double(total) : 0.0);
        return !WorkProgress::cancelled(progress);
    });
    if (!loaded)
        return false;
    review->estimate = preview.estimate();
    review->sanity = preview.sanity();
    review->bed = BedCheck::of(preview.burnBounds(), reading.bed.width(), reading.bed.height());
    review->firmware = FirmwareCheck::ofFile(file, reading.machine, errorText);
    review->checkedFor = reading.machine.firmware;
    if (!errorText->isEmpty())
        return false;

    WorkProgress::begin(progress, QCoreApplication::translate("JobReview", "Drawing the preview"));
    GcodeBounds all = preview.burnBounds();
    // Travel moves widen the picture's frame only for files that are not large.
    if (!preview.isLarge())
        all.add(preview.travelBounds());
    const double extent = std::max(all.width(), all.height());
    // Example: an extent of 300 mm gives 1200 / 300 = 4 pixels per mm; a 0.01 mm extent would give
    // 120000 and is held at 20; a file with no extent uses 10.
    const double pixelsPerMm = extent > 0 ? std::clamp(picturePixels / extent, 0.01, 20.0) : 10.0;
    const QImage picture = preview.drawing(pixelsPerMm, &review->pictureProblem);
    if (!picture.isNull()) {
        QBuffer png(&review->previewPng);
        png.open(QIODevice::WriteOnly);
        picture.save(&png, "PNG");
    }
    return !WorkProgress::cancelled(progress);
}
