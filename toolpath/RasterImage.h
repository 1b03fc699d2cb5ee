#pragma once

#include <QImage>
#include <QRgb>

// Pixel work on pictures read as rows of 32-bit 0xAARRGGBB words. Plain functions, no display.
namespace RasterImage {

// The grey level every raster step uses: the weights of qGray, 0 to 255.
inline int grayLevel(QRgb pixel)
{
    return (11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) >> 5;
}

// True for the formats whose pixels are 0xAARRGGBB words already.
bool isArgbWords(QImage::Format format);

// The picture itself when its pixels are 0xAARRGGBB words, else a 32-bit conversion of it.
QImage asArgbWords(const QImage& picture);

// Black where the grey level is at or below the threshold, white above it; opaque either way.
QImage thresholded(const QImage& picture, int threshold);

// Error-diffused black-and-white rendering of a photograph. Mono, MonoLSB, Indexed8 and null
// pictures come back unchanged. The two first columns start white; the two last rows and
// columns keep their grey level plus the error that reached them, clamped to 0..255.
QImage errorDiffused(const QImage& picture);

} // namespace RasterImage
