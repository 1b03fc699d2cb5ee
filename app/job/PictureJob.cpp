/*
 * Makes a picture job step by step. The picture becomes a source and is rendered with the route's
 * preparation, then saved as JPEG to the job's picture file. After that it is either kept as the
 * raster source or traced into the job's drawing, and make ends with GcodeJob::make. WorkProgress
 * is asked between steps whether to stop.
 */
#include "PictureJob.h"

#include "PreparedPicture.h"
#include "WorkProgress.h"

#include <QCoreApplication>

namespace PictureJob {

bool prepare(const QDir& work, const QString& sourcePath, QImage picture, GcodeJob::Fields* fields,
             QString* errorText, WorkProgress* progress)
{
    WorkProgress::begin(progress, QCoreApplication::translate("PictureJob", "Preparing the picture"));
    const QImage source = PreparedPicture::asSource(picture);
    // The parameter is cleared here, so from this point only source holds the pixels.
    picture = QImage(); // the source is all that is needed from here on
    // A null source is reported as a lack of memory.
    if (source.isNull()) {
        *errorText =
            QCoreApplication::translate("PictureJob", "Not enough memory to prepare %1.").arg(sourcePath);
        return false;
    }
    // Written as the editor's Finish writes the job's picture.
    const QString prepared = work.filePath(fields->files.picture);
    if (!PreparedPicture::save(PreparedPicture::rendered(source, GcodeJob::preparation(*fields)), prepared,
                               "JPEG", errorText))
        return false;
    // Stopping after the save returns false with errorText left as it is.
    if (WorkProgress::cancelled(progress))
        return false;
    fields->sourceWidth = source.width();
    // Raster routes end here and keep the source path. Outline and CNC routes trace the saved
    // prepared JPEG rather than the source, under the same megapixel limit.
    if (GcodeJob::isRaster(fields->route)) {
        fields->sourcePicture = sourcePath;
        return true;
    }
    WorkProgress::begin(progress, QCoreApplication::translate("PictureJob", "Tracing"));
    return GcodeJob::tracePicture(prepared, work.filePath(fields->files.drawing), errorText,
                                  fields->settings.maxPictureMegapixels, progress);
}

bool make(const QDir& work, const QString& sourcePath, QImage picture, const QString& outfile,
          GcodeJob::Fields fields, QString* errorText, const QStringList& inputs, QString* noticeText,
          WorkProgress* progress)
{
    // fields is a copy, so what prepare sets on it reaches GcodeJob::make but never the caller.
    if (!prepare(work, sourcePath, std::move(picture), &fields, errorText, progress))
        return false;
    WorkProgress::begin(progress, QCoreApplication::translate("PictureJob", "Writing the G-code"));
    return GcodeJob::make(work, outfile, fields, errorText, inputs, noticeText, progress);
}

} // namespace PictureJob
