#pragma once

#include "GreyPlane.h"

#include <QImage>
#include <QSize>

// Area-averaging resampling: every new pixel is the mean grey of the part of the picture it
// covers, weighted by exact overlap, so the mean grey of the whole picture is kept. Works
// for reductions and enlargements alike; a picture is turned to grey while it is read.
namespace AreaResampler {

// An empty plane when the picture is null or the size is empty.
GreyPlane resampled(const QImage& picture, QSize size);
GreyPlane resampled(const GreyPlane& plane, QSize size);

} // namespace AreaResampler
