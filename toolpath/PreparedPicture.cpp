/*
 * Turns a picture file into the 32-bit source that the editor works on, renders that source in
 * black and white or grey, and saves the finished picture. loadSource goes through PictureLoader
 * and then asSource. Both rendered overloads take such a source. save hands the image to an
 * AtomicOutput and commits it only after the image writer has succeeded.
 */
#include "PreparedPicture.h"

#include "AtomicOutput.h"
#include "RasterImage.h"

#include <QFileInfo>
#include <QImageWriter>

namespace PreparedPicture {

QImage loadSource(const QString& path, double maxMegapixels, QString* errorText)
{
    const PictureLoader::Result loaded = PictureLoader::load(path, maxMegapixels);
    // A failed load still reaches asSource, and its null image comes back null, because
    // asArgbWords returns a null picture unchanged.
    if (!loaded.ok() && errorText)
        *errorText = loaded.error;
    return asSource(loaded.image);
}

QImage asSource(const QImage& loaded)
{
    const bool eightBit =
        loaded.format() == QImage::Format_Grayscale8 || loaded.format() == QImage::Format_Alpha8;
    return eightBit ? loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    : RasterImage::asArgbWords(loaded);
}

QImage rendered(const QImage& source, bool grey, int level)
{
    return grey ? RasterImage::errorDiffused(source) : RasterImage::thresholded(source, level);
}

QImage rendered(const QImage& source, const PhotoBurnSettings& settings)
{
    // This shortcut makes default settings give exactly the two-argument rendered() output; any
    // other kind or style goes through PhotoBurn.
    if (settings.adjustments.clamped().isIdentity() && settings.style == PhotoBurnSettings::Style::Dithered) {
        if (settings.kind == Dithering::Kind::Threshold)
            return RasterImage::thresholded(source, settings.threshold);
        if (settings.kind == Dithering::Kind::ErrorDiffusion)
            return RasterImage::errorDiffused(source);
    }
    return PhotoBurn::prepared(source, settings).toPicture();
}

bool save(const QImage& picture, const QString& path, const char* format, QString* errorText)
{
    AtomicOutput out(path);
    if (!picture.isNull() && out.open()) {
        // Without a format the writer follows the suffix of path, so "job.png" selects "png".
        QImageWriter writer(out.device(), format ? QByteArray(format) : QFileInfo(path).suffix().toLatin1());
        writer.setQuality(100);
        if (writer.write(picture) && out.commit())
            return true;
    }
    // A null picture never opens the output, and its sentence differs from the one for a failed
    // open, write or commit.
    if (errorText)
        *errorText =
            picture.isNull()
                ? QStringLiteral("There is no picture to save as %1.").arg(QFileInfo(path).fileName())
                : QStringLiteral("Can't write %1.").arg(QFileInfo(path).fileName());
    return false;
}

} // namespace PreparedPicture
