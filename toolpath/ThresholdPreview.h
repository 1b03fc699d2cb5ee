#pragma once

#include <QImage>
#include <QSize>

// Keeps a display-sized copy of a large picture so that a threshold drag only touches the
// pixels that are shown. Pictures no larger than the display are used as they are.
class ThresholdPreview
{
public:
    void setSource(const QImage& source);

    // The source reduced to fit within size (aspect kept), or the source when it fits already.
    const QImage& fitted(const QSize& size);

    // The fitted picture thresholded the way the full picture is.
    QImage thresholded(const QSize& size, int threshold);

private:
    QImage source;
    QImage fittedCopy;
    QSize fittedFor;
};
