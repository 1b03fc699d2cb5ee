#include "PictureJob.h"

#include "PreparedPicture.h"
#include "WorkProgress.h"

#include <QCoreApplication>

namespace PictureJob {

bool make(const QDir& work, const QString& sourcePath, QImage picture, const QString& outfile,
          GcodeJob::Fields fields, QString* errorText, const QStringList& inputs, QString* noticeText,
          WorkProgress* progress)
{
    WorkProgress::begin(progress, QCoreApplication::translate("PictureJob", "Preparing the picture"));
    const QImage source = PreparedPicture::asSource(picture);
    picture = QImage(); // the source is all that is needed from here on
    if (source.isNull()) {
        *errorText =
            QCoreApplication::translate("PictureJob", "Not enough memory to prepare %1.").arg(sourcePath);
        return false;
    }
    // Written as the editor's Finish writes the job's picture.
    if (!PreparedPicture::save(PreparedPicture::rendered(source, GcodeJob::preparation(fields)),
                               work.filePath(QStringLiteral("black_white.jpg")), "JPEG", errorText))
        return false;
    if (WorkProgress::cancelled(progress))
        return false;
    if (!GcodeJob::isRaster(fields.route)) {
        WorkProgress::begin(progress, QCoreApplication::translate("PictureJob", "Tracing"));
        if (!GcodeJob::traceFinishedPicture(work, errorText, fields.settings.maxPictureMegapixels, progress))
            return false;
    }
    WorkProgress::begin(progress, QCoreApplication::translate("PictureJob", "Writing the G-code"));
    fields.sourceWidth = source.width();
    if (GcodeJob::isRaster(fields.route))
        fields.sourcePicture = sourcePath;
    return GcodeJob::make(work, outfile, fields, errorText, inputs, noticeText, progress);
}

} // namespace PictureJob
