/*
 * Implements the out-of-line RasterImage helpers: the 32-bit word check and conversion,
 * thresholding and error diffusion. Both renderings first convert through asArgbWords. They return
 * a null image when that conversion or the output allocation fails, and otherwise write opaque
 * words in the source's 32-bit format.
 */
#include "RasterImage.h"

#include "Dithering.h"
#include "GreyPlane.h"

#include <cstdint>

namespace RasterImage {

bool isArgbWords(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

QImage asArgbWords(const QImage& picture)
{
    if (picture.isNull() || isArgbWords(picture.format()))
        return picture;
    // Pictures with an alpha channel keep it as straight ARGB32; the others become RGB32, whose
    // alpha byte reads as 255.
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage thresholded(const QImage& picture, int threshold)
{
    const QImage source = asArgbWords(picture);
    if (source.isNull())
        return QImage();
    QImage out(source.size(), source.format());
    if (out.isNull())
        return QImage(); // not enough memory: an error for the caller, never written to
    const int width = source.width();
    // Premultiplied sources need the other over-white formula in isDark.
    const bool premultiplied = isPremultiplied(source);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = isDark(in[x], premultiplied, threshold) ? 0xFF000000u : 0xFFFFFFFFu;
    }
    return out;
}

QImage errorDiffused(const QImage& picture)
{
    const QImage::Format format = picture.format();
    // These formats come back before any conversion, so a one-bit or indexed picture is never
    // dithered.
    if (format == QImage::Format_Invalid || format == QImage::Format_Mono ||
        format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8)
        return picture;
    const QImage source = asArgbWords(picture);
    if (source.isNull())
        return QImage();
    const int width = source.width();
    const int height = source.height();

    // Every working pixel is grey (red = green = blue) and receives the same error in each
    // component, so one plane of levels stands for the three components exactly.
    GreyPlane level = GreyPlane::fromPicture(source);
    Dithering::apply(level, Dithering::Kind::ErrorDiffusion);

    QImage out(source.size(), source.format());
    if (out.isNull())
        return QImage();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = level.row(y);
        auto* outRow = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned g = unsigned(row[x]);
            // Each level becomes an opaque grey word; level 200 gives 0xFFC8C8C8.
            outRow[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
    return out;
}

} // namespace RasterImage
