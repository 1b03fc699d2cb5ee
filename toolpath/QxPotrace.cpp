#include "QxPotrace.h"

#include <potracelib.h>

#include <QtGlobal>

#include <climits>
#include <memory>
#include <vector>

namespace {

constexpr int wordBits = int(sizeof(potrace_word) * CHAR_BIT);

// Pixel (x, y) of the picture is bit x of row y: rows in picture order, so potrace's
// coordinates come out with y growing downward like the picture's.
struct Bitmap
{
    std::vector<potrace_word> words;
    potrace_bitmap_t view{};

    explicit Bitmap(const QImage& picture)
    {
        const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
        const int width = source.width();
        const int height = source.height();
        const int wordsPerRow = (width + wordBits - 1) / wordBits;
        words.assign(size_t(wordsPerRow) * size_t(height), 0);
        for (int y = 0; y < height; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            potrace_word* row = words.data() + size_t(y) * wordsPerRow;
            for (int x = 0; x < width; ++x) {
                if (qGray(in[x]) < 128)
                    row[x / wordBits] |= potrace_word(1) << (wordBits - 1 - x % wordBits);
            }
        }
        view.w = width;
        view.h = height;
        view.dy = wordsPerRow;
        view.map = words.data();
    }
};

QPointF point(const potrace_dpoint_t& p)
{
    return QPointF(p.x, p.y);
}

// One closed ring: from the end of the last segment through every segment's pieces.
QPolygonF flatten(const potrace_curve_t& curve, int precision)
{
    QPolygonF ring;
    if (curve.n <= 0)
        return ring;
    QPointF start = point(curve.c[curve.n - 1][2]);
    ring << start;
    for (int i = 0; i < curve.n; ++i) {
        const QPointF end = point(curve.c[i][2]);
        if (curve.tag[i] == POTRACE_CORNER) {
            ring << point(curve.c[i][1]) << end;
        } else {
            const QPointF c1 = point(curve.c[i][0]);
            const QPointF c2 = point(curve.c[i][1]);
            for (int k = 1; k <= precision; ++k) {
                const double t = double(k) / precision;
                const double u = 1 - t;
                ring << u * u * u * start + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * end;
            }
        }
        start = end;
    }
    ring.removeLast(); // the last piece ends where the ring began
    return ring;
}

struct ParamDeleter
{
    void operator()(potrace_param_t* p) const { potrace_param_free(p); }
};
struct StateDeleter
{
    void operator()(potrace_state_t* s) const { potrace_state_free(s); }
};

} // namespace

void QxPotrace::setBezierPrecision(int precision)
{
    bezierPrecision = qMax(1, precision);
}

bool QxPotrace::trace(const QImage& picture)
{
    traced.clear();
    if (picture.isNull())
        return false;

    Bitmap bitmap(picture);
    std::unique_ptr<potrace_param_t, ParamDeleter> param(potrace_param_default());
    if (!param)
        return false;
    std::unique_ptr<potrace_state_t, StateDeleter> state(potrace_trace(param.get(), &bitmap.view));
    if (!state || state->status != POTRACE_STATUS_OK)
        return false;

    // Every outer path becomes a polygon with its direct '-' children as holes; an island
    // inside a hole is an outer path of its own further down the list.
    for (const potrace_path_t* path = state->plist; path; path = path->next) {
        if (path->sign != '+')
            continue;
        Polygon polygon;
        polygon.boundary = flatten(path->curve, bezierPrecision);
        for (const potrace_path_t* child = path->childlist; child; child = child->sibling) {
            if (child->sign == '-')
                polygon.holes << flatten(child->curve, bezierPrecision);
        }
        traced << polygon;
    }
    return true;
}
