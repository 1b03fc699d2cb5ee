#pragma once

#include "PhotoBurn.h"

#include <QImage>
#include <QString>

#include "PictureLoader.h"

// What the binarisation editor does to a picture, without the editor: the source as it is
// loaded, its black-and-white or grey rendering, and the finished picture saved for the job.
namespace PreparedPicture {

// The picture at path as 0xAARRGGBB words (8-bit grey pictures included); null, with a
// sentence naming the file, when it cannot be decoded or declares more than maxMegapixels.
QImage loadSource(const QString& path, double maxMegapixels = PictureLoader::defaultMaxMegapixels,
                  QString* errorText = nullptr);

// A picture loaded (and checked) already, as 0xAARRGGBB words; null when memory runs out.
QImage asSource(const QImage& loaded);

// The full-size threshold at level, or the error-diffused grey rendering when grey is set.
QImage rendered(const QImage& source, bool grey, int level);

// The full-size picture as the settings prepare it: adjusted, then dithered by their kind
// (the threshold is a kind) or left grey for the power style. With the adjustments at their
// defaults the threshold and the error diffusion are exactly the renderings above.
QImage rendered(const QImage& source, const PhotoBurnSettings& settings);

// Saves the finished picture as the job's picture is saved: JPEG at quality 100, or by the
// name's suffix when it names another format. Returns false with a sentence naming the file.
bool save(const QImage& picture, const QString& path, const char* format, QString* errorText);

} // namespace PreparedPicture
