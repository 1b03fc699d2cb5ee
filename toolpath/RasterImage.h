#pragma once

#include <QImage>
#include <QRgb>

// Pixel work on pictures read as rows of 32-bit 0xAARRGGBB words. Plain functions, no display.
namespace RasterImage {

// The grey level of a pixel's colour: the weights of qGray, 0 to 255. Alpha is not looked at;
// see greyOverWhite() for the level every raster step, the tracer and the raster body use.
inline int grayLevel(QRgb pixel)
{
    return (11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) >> 5;
}

// The grey level of a pixel laid over white by its alpha: transparent is white everywhere. A
// premultiplied pixel's colour is already scaled by its alpha, so white shows through the rest.
inline int greyOverWhite(QRgb pixel, bool premultiplied)
{
    const unsigned a = unsigned(qAlpha(pixel));
    const unsigned g = unsigned(grayLevel(pixel));
    if (a == 255)
        return int(g);
    if (premultiplied)
        return int(g + (255 - a) < 255 ? g + (255 - a) : 255);
    return int((g * a + 255 * (255 - a) + 127) / 255);
}

// The darkest level that is not burned by default: the middle of the grey scale.
constexpr int darkThreshold = 127;

// The one definition of a dark pixel, for thresholding, tracing and the raster body: its grey
// level over white at or below threshold.
inline bool isDark(QRgb pixel, bool premultiplied, int threshold = darkThreshold)
{
    return greyOverWhite(pixel, premultiplied) <= threshold;
}

// True for pictures whose 0xAARRGGBB words are premultiplied by alpha.
inline bool isPremultiplied(const QImage& picture)
{
    return picture.format() == QImage::Format_ARGB32_Premultiplied;
}

// True for the formats whose pixels are 0xAARRGGBB words already.
bool isArgbWords(QImage::Format format);

// The picture itself when its pixels are 0xAARRGGBB words, else a 32-bit conversion of it.
QImage asArgbWords(const QImage& picture);

// Black where a pixel is dark at the threshold (see isDark), white elsewhere; opaque either way.
QImage thresholded(const QImage& picture, int threshold);

// Error-diffused black-and-white rendering of a photograph. Mono, MonoLSB, Indexed8 and null
// pictures come back unchanged. The two first columns start white; the two last rows and
// columns keep their grey level plus the error that reached them, clamped to 0..255.
QImage errorDiffused(const QImage& picture);

} // namespace RasterImage
