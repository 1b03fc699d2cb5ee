/*
 * Keeps one downscaled copy of the source for the last display size asked for, so repeated
 * thresholding at that size works on far fewer pixels.
 */
#include "ThresholdPreview.h"

#include "RasterImage.h"

void ThresholdPreview::setSource(const QImage& picture)
{
    source = picture;
    fittedCopy = QImage();
    fittedFor = QSize();
}

const QImage& ThresholdPreview::fitted(const QSize& size)
{
    // Recomputed when the size changes, or when setSource has cleared the cache for a non-null
    // source; an empty size keeps the source unscaled.
    if (fittedFor != size || (fittedCopy.isNull() && !source.isNull())) {
        fittedFor = size;
        const bool larger = source.width() > size.width() || source.height() > size.height();
        fittedCopy = larger && !size.isEmpty()
                         ? source.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : source;
    }
    return fittedCopy;
}

QImage ThresholdPreview::thresholded(const QSize& size, int threshold)
{
    return RasterImage::thresholded(fitted(size), threshold);
}
