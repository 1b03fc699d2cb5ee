#include "QxPotrace.h"

#include "RasterImage.h"
#include "WorkProgress.h"

#include <potracelib.h>

#include <QtGlobal>

#include <climits>
#include <memory>
#include <vector>

namespace {

constexpr int wordBits = int(sizeof(potrace_word) * CHAR_BIT);

// Pixel (x, y) of the picture is bit x of row y: rows in picture order, so potrace's
// coordinates come out with y growing downward like the picture's.
class Bitmap
{
public:
    std::vector<potrace_word> words;
    potrace_bitmap_t view{};

    // Stops early, leaving the bitmap partly filled, when progress asks to stop.
    Bitmap(const QImage& picture, const WorkProgress* progress)
    {
        const int width = picture.width();
        const int height = picture.height();
        wordsPerRow = (width + wordBits - 1) / wordBits;
        words.assign(size_t(wordsPerRow) * size_t(height), 0);
        view.w = width;
        view.h = height;
        view.dy = wordsPerRow;
        view.map = words.data();
        if (picture.format() == QImage::Format_Mono && picture.colorCount() == 2)
            fromMono(picture, progress);
        else
            fromAnyFormat(picture, progress);
    }

private:
    int wordsPerRow = 0;

    // A 1-bit picture (a PBM, say) already holds its pixels first-bit-first as potrace does:
    // its bytes are copied whole, inverted when the dark colour is entry 0.
    void fromMono(const QImage& picture, const WorkProgress* progress)
    {
        const bool darkOne = RasterImage::isDark(picture.color(1), false);
        const bool darkZero = RasterImage::isDark(picture.color(0), false);
        if (!darkOne && !darkZero)
            return;
        const int width = picture.width();
        const int bytesPerRow = (width + 7) / 8;
        const int tailBits = width % wordBits;
        const potrace_word tailMask = tailBits ? ~potrace_word(0) << (wordBits - tailBits) : ~potrace_word(0);
        const potrace_word flip = darkZero ? ~potrace_word(0) : 0;
        for (int y = 0; y < picture.height(); ++y) {
            if (y % 256 == 0 && WorkProgress::cancelled(progress))
                return;
            const uchar* in = picture.constScanLine(y);
            potrace_word* row = words.data() + size_t(y) * size_t(wordsPerRow);
            for (int k = 0; k < wordsPerRow; ++k) {
                potrace_word word = 0;
                const int first = k * int(sizeof(potrace_word));
                for (int b = 0; b < int(sizeof(potrace_word)); ++b)
                    word = (word << 8) | (first + b < bytesPerRow ? in[first + b] : 0);
                row[k] = (darkOne && darkZero) ? ~potrace_word(0) : word ^ flip;
            }
            row[wordsPerRow - 1] &= tailMask;
        }
    }

    // Anything else is judged by its 32-bit colour laid over white, converted a strip of rows
    // at a time so that a large picture is never held twice.
    void fromAnyFormat(const QImage& picture, const WorkProgress* progress)
    {
        constexpr int stripRows = 64;
        const int width = picture.width();
        for (int top = 0; top < picture.height(); top += stripRows) {
            if (WorkProgress::cancelled(progress))
                return;
            const int rows = qMin(stripRows, picture.height() - top);
            const QImage strip = picture.copy(0, top, width, rows).convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < rows; ++y) {
                const auto* in = reinterpret_cast<const QRgb*>(strip.constScanLine(y));
                potrace_word* row = words.data() + size_t(top + y) * size_t(wordsPerRow);
                for (int x = 0; x < width; ++x) {
                    if (RasterImage::isDark(in[x], false))
                        row[x / wordBits] |= potrace_word(1) << (wordBits - 1 - x % wordBits);
                }
            }
        }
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

void reportTracing(double fraction, void* progress)
{
    static_cast<WorkProgress*>(progress)->report(fraction);
}

} // namespace

void QxPotrace::setBezierPrecision(int precision)
{
    bezierPrecision = qMax(1, precision);
}

bool QxPotrace::trace(const QImage& picture, WorkProgress* progress)
{
    traced.clear();
    if (picture.isNull() || WorkProgress::cancelled(progress))
        return false;

    Bitmap bitmap(picture, progress);
    std::unique_ptr<potrace_param_t, ParamDeleter> param(potrace_param_default());
    if (!param || WorkProgress::cancelled(progress))
        return false;
    if (progress) {
        param->progress.callback = reportTracing;
        param->progress.data = progress;
    }
    std::unique_ptr<potrace_state_t, StateDeleter> state(potrace_trace(param.get(), &bitmap.view));
    if (!state || state->status != POTRACE_STATUS_OK || WorkProgress::cancelled(progress))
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
        if (WorkProgress::cancelled(progress)) {
            traced.clear();
            return false;
        }
    }
    return true;
}
