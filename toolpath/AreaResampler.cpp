#include "AreaResampler.h"

#include "RasterImage.h"

#include <cstdint>
#include <vector>

namespace AreaResampler {
namespace {

// One axis of n source pixels mapped onto m new ones. Measured in units of 1/(n*m) of the
// axis, a source pixel is m units long and a new pixel n units, so every overlap is a whole
// number and the weights of each new pixel add up to exactly n.
struct Axis
{
    struct Span
    {
        int first = 0;     // first source pixel
        int last = 0;      // last source pixel, inclusive
        int firstPart = 0; // units of the first source pixel inside the new one
        int lastPart = 0;  // units of the last (0 when first == last)
    };
    std::vector<Span> spans;

    Axis(int n, int m) : spans(size_t(m))
    {
        for (int k = 0; k < m; ++k) {
            const std::int64_t from = std::int64_t(k) * n, to = from + n; // in units
            Span& s = spans[size_t(k)];
            s.first = int(from / m);
            s.last = int((to - 1) / m);
            if (s.first == s.last) {
                s.firstPart = n;
            } else {
                s.firstPart = int(std::int64_t(s.first + 1) * m - from);
                s.lastPart = int(to - std::int64_t(s.last) * m);
            }
        }
    }
};

// Resamples rows handed out by greyRow(y, buffer) into a plane of the given size.
template <typename RowSource> GreyPlane resample(int width, int height, QSize size, RowSource greyRow)
{
    if (width <= 0 || height <= 0 || size.isEmpty())
        return GreyPlane();
    const int w = size.width(), h = size.height();
    GreyPlane out(w, h);
    const Axis across(width, w);
    const std::uint64_t total = std::uint64_t(width) * std::uint64_t(height);

    std::vector<std::uint8_t> grey(static_cast<size_t>(width));
    std::vector<std::uint32_t> rowSum(static_cast<size_t>(w)); // one source row, summed across
    std::vector<std::uint64_t> sum(static_cast<size_t>(w));    // the new row being gathered

    int y = 0; // the new row being gathered
    for (int sy = 0; sy < height && y < h; ++sy) {
        greyRow(sy, grey.data());
        const std::uint8_t* g = grey.data();
        for (int x = 0; x < w; ++x) {
            const Axis::Span& s = across.spans[size_t(x)];
            std::uint32_t v = std::uint32_t(g[s.first]) * std::uint32_t(s.firstPart);
            if (s.last != s.first) {
                std::uint32_t middle = 0;
                for (int i = s.first + 1; i < s.last; ++i)
                    middle += g[i];
                v += middle * std::uint32_t(w) + std::uint32_t(g[s.last]) * std::uint32_t(s.lastPart);
            }
            rowSum[size_t(x)] = v;
        }
        // Source row sy covers [sy*h, (sy+1)*h) in units down; new row y covers [y*height, ...).
        const std::int64_t rowFrom = std::int64_t(sy) * h, rowTo = rowFrom + h;
        while (y < h) {
            const std::int64_t newFrom = std::int64_t(y) * height, newTo = newFrom + height;
            const std::int64_t overlap = std::min(rowTo, newTo) - std::max(rowFrom, newFrom);
            if (overlap > 0)
                for (int x = 0; x < w; ++x)
                    sum[size_t(x)] += std::uint64_t(rowSum[size_t(x)]) * std::uint64_t(overlap);
            if (newTo > rowTo)
                break; // this new row goes on into the next source row
            std::uint8_t* o = out.row(y);
            for (int x = 0; x < w; ++x) {
                o[x] = std::uint8_t((sum[size_t(x)] + total / 2) / total);
                sum[size_t(x)] = 0;
            }
            ++y;
        }
    }
    return out;
}

} // namespace

GreyPlane resampled(const QImage& picture, QSize size)
{
    const QImage source = RasterImage::asArgbWords(picture);
    const bool premultiplied = source.format() == QImage::Format_ARGB32_Premultiplied;
    return resample(source.width(), source.height(), size, [&](int y, std::uint8_t* out) {
        GreyPlane::greyRow(reinterpret_cast<const QRgb*>(source.constScanLine(y)), source.width(),
                           premultiplied, out);
    });
}

GreyPlane resampled(const GreyPlane& plane, QSize size)
{
    return resample(plane.width, plane.height, size, [&](int y, std::uint8_t* out) {
        std::copy(plane.row(y), plane.row(y) + plane.width, out);
    });
}

} // namespace AreaResampler
