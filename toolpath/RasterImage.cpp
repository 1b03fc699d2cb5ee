#include "RasterImage.h"

#include <QDebug>

#include <algorithm>
#include <vector>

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
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = threshold < grayLevel(in[x]) ? 0xFFFFFFFFu : 0xFF000000u;
    }
    return out;
}

QImage errorDiffused(const QImage& picture)
{
    const QImage::Format format = picture.format();
    if (format == QImage::Format_Invalid || format == QImage::Format_Mono ||
        format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8)
        return picture;
    qDebug() << QStringLiteral("format = %1").arg(int(format));

    const QImage source = asArgbWords(picture);
    if (source.isNull())
        return QImage();
    const int width = source.width();
    const int height = source.height();

    // Every working pixel is grey (red = green = blue) and receives the same error in each
    // component, so one plane of levels stands for the three components exactly.
    std::vector<short> level(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        short* row = level.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x)
            row[x] = short(x <= 1 ? 255 : grayLevel(in[x]));
    }

    auto spread = [](short& target, int error) { target = short(std::clamp(target + error, 0, 255)); };
    for (int y = 0; y + 2 < height; ++y) {
        short* row = level.data() + size_t(y) * width;
        short* below = row + width;
        short* twoBelow = below + width;
        for (int x = 0; x + 2 < width; ++x) {
            const int v = row[x];
            int error;
            if (v < 127) {
                row[x] = 0;
                error = v / 8;
            } else {
                row[x] = 255;
                error = (v - 255) / 8;
            }
            if (error == 0)
                continue;
            spread(row[x + 1], error);
            spread(row[x + 2], error);
            if (x > 0) // the down-left share of column 0 falls outside the picture
                spread(below[x - 1], error);
            spread(below[x], error);
            spread(below[x + 1], error);
            spread(twoBelow[x], error);
        }
    }

    QImage out(source.size(), source.format());
    if (out.isNull())
        return QImage();
    for (int y = 0; y < height; ++y) {
        const short* row = level.data() + size_t(y) * width;
        auto* outRow = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned g = unsigned(row[x]);
            outRow[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
    return out;
}

} // namespace RasterImage
