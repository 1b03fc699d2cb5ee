/*
 * Converts between QImage and GreyPlane. A picture is first brought to 32-bit ARGB words, and then
 * greyRow reduces each row to one byte of grey per pixel. A plane goes back out either as opaque
 * 32-bit grey or in the smallest format that holds it exactly.
 */
#include "GreyPlane.h"

#include "RasterImage.h"

#include <algorithm>

void GreyPlane::greyRow(const QRgb* in, int width, bool premultiplied, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x)
        out[x] = std::uint8_t(RasterImage::greyOverWhite(in[x], premultiplied));
}

GreyPlane GreyPlane::fromPicture(const QImage& picture)
{
    const QImage source = RasterImage::asArgbWords(picture);
    // A null picture, or one that cannot be brought to ARGB words, gives an empty plane.
    if (source.isNull())
        return GreyPlane();
    GreyPlane plane(source.width(), source.height());
    const bool premultiplied = RasterImage::isPremultiplied(source);
    for (int y = 0; y < plane.height; ++y)
        greyRow(reinterpret_cast<const QRgb*>(source.constScanLine(y)), plane.width, premultiplied,
                plane.row(y));
    return plane;
}

QImage GreyPlane::toPicture() const
{
    if (isEmpty())
        return QImage();
    QImage out(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = row(y);
        auto* outRow = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            outRow[x] = 0xFF000000u | (unsigned(in[x]) * 0x010101u);
    }
    return out;
}

QImage GreyPlane::toCompactPicture() const
{
    if (isEmpty())
        return QImage();
    // One pixel that is neither 0 nor 255 is enough to keep the 8-bit grey form.
    const bool blackAndWhite =
        std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0 || p == 255; });
    if (!blackAndWhite) {
        QImage out(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y)
            std::copy(row(y), row(y) + width, out.scanLine(y));
        return out;
    }
    QImage out(width, height, QImage::Format_Mono);
    // Colour index 0 is black and index 1 is white, so a set bit draws white.
    out.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)}); // bit 1 is white
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = row(y);
        uchar* bits = out.scanLine(y);
        for (int byte = 0; byte < (width + 7) / 8; ++byte) {
            uchar packed = 0;
            const int x0 = byte * 8;
            for (int b = 0; b < 8 && x0 + b < width; ++b)
                packed |= uchar((in[x0 + b] & 1) << (7 - b));
            bits[byte] = packed;
        }
    }
    return out;
}
