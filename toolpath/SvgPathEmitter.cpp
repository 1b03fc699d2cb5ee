#include "SvgPathEmitter.h"

#include "AtomicOutput.h"
#include "GcodeNumber.h"
#include "SvgShapes.h"
#include "ToolpathLog.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace SvgPathEmitter {
namespace {

struct Point
{
    float x = 0, y = 0;
};

struct Segment
{
    float x0, y0, x1, y1, x2, y2, x3, y3;
    int pathIndex;
    bool closed;
};

// Park-Miller minimal standard generator, the source of the reordering's trials. A uniform
// number u = |state - 1073741823| * 1.8626451509385755e-9 is kept only when u <= 1, and a
// trial index is trunc(u * range). The 120 million trials of a large drawing are dominated
// by this generator, so states are produced eight independent lanes at a time and the kept
// ones gathered without branches; the sequence is the plain generator's, draw for draw.
class TrialIndices
{
public:
    void seed(unsigned long v, int indexRange)
    {
        state = std::uint32_t((v - 1) % 2147483646UL + 1);
        state = mulmod(state, multiplier);
        state = mulmod(state, multiplier);
        range = indexRange;
        indices.clear();
        next = 0;
    }

    // The next count indices, in the order they are drawn.
    void draw(int* out, size_t count)
    {
        while (count > 0) {
            if (next == indices.size())
                refill();
            const size_t take = std::min(count, indices.size() - next);
            std::copy_n(indices.data() + next, take, out);
            next += take;
            out += take;
            count -= take;
        }
    }

private:
    static constexpr std::uint32_t prime = 0x7FFFFFFFu;
    static constexpr std::uint32_t multiplier = 16807u;
    static constexpr int lanes = 8;
    static constexpr int block = 8192;

    static std::uint32_t mulmod(std::uint32_t a, std::uint32_t b)
    {
        // 2^31 is 1 modulo the prime, so the high bits fold back onto the low ones.
        const std::uint64_t product = std::uint64_t(a) * b;
        std::uint32_t r = std::uint32_t((product & prime) + (product >> 31));
        return r >= prime ? r - prime : r;
    }

    void refill()
    {
        // Raw states first, eight chains side by side; then the kept ones, without branches.
        std::uint32_t step = 1; // multiplier^lanes
        std::uint32_t lane[lanes];
        std::uint32_t s = state;
        for (int k = 0; k < lanes; ++k) {
            s = mulmod(s, multiplier);
            lane[k] = s;
            step = mulmod(step, multiplier);
        }
        for (int round = 0; round < block / lanes; ++round) {
            for (int k = 0; k < lanes; ++k) {
                raw[size_t(round * lanes + k)] = lane[k];
                lane[k] = mulmod(lane[k], step);
            }
        }
        state = raw[block - 1];

        // Kept when |state - 1073741823| * c <= 1, that is when the distance is at most
        // acceptLimit(); the index is computed from the distance exactly as from u.
        const std::uint32_t limit = acceptLimit();
        kept.resize(block);
        size_t count = 0;
        for (int k = 0; k < block; ++k) {
            const std::int64_t d = std::int64_t(raw[size_t(k)]) - 1073741823;
            const std::uint32_t distance = std::uint32_t(d < 0 ? -d : d);
            kept[count] = distance;
            count += distance <= limit ? 1 : 0;
        }
        const double scale = double(range);
        indices.resize(count);
        for (size_t k = 0; k < count; ++k)
            indices[k] = int(double(kept[k]) * uniformScale * scale);
        next = 0;
    }

    static constexpr double uniformScale = 1.8626451509385755e-9;

    // The largest distance from the middle state whose uniform number is still at most 1.
    static std::uint32_t acceptLimit()
    {
        static const std::uint32_t limit = [] {
            std::uint32_t d = 536870900u;
            while (double(d + 1) * uniformScale <= 1.0)
                ++d;
            while (double(d) * uniformScale > 1.0)
                --d;
            return d;
        }();
        return limit;
    }

    std::vector<std::uint32_t> raw = std::vector<std::uint32_t>(block);
    std::uint32_t state = 1;
    int range = 0;
    std::vector<std::uint32_t> kept; // distances of the kept states
    std::vector<int> indices;        // the trial indices drawn from them
    size_t next = 0;
};

float squaredDistance(Point a, Point b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Recursive midpoint subdivision until the curve is within tolerance of its chord.
void flatten(std::vector<Point>& out, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
             float y4, int level)
{
    if (level > 12)
        return;
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;

    const float dx = x4 - x1, dy = y4 - y1;
    const float chord = dx * dx + dy * dy;
    float t = (x1234 - x1) * dx + (y1234 - y1) * dy;
    if (chord != 0)
        t /= chord;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const float ex = x1 + t * dx - x1234, ey = y1 + t * dy - y1234;
    if (ex * ex + ey * ey > 0.25f) {
        flatten(out, x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1);
        flatten(out, x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1);
    } else {
        out.push_back({x4, y4});
    }
}

// Millimetres to a thousandth, feeds (mm/min) to a tenth.
constexpr int mmDecimals = 3;
constexpr int feedDecimals = 1;

// A G-code word: its letter and its value.
struct Word
{
    char letter;
    float value;
};

class Conversion
{
public:
    Conversion(const Settings& settings, WorkProgress* progress) : current(settings), progress(progress) {}
    int run(const char* input, const char* output);

private:
    void orient();
    void measure();
    void buildTables();
    // False when progress asked to stop.
    bool reorder();
    bool writePaths();
    void writePath(int path);
    void writeLaserPathWithPower(int path);
    void line(const char* text) { buffer += text; }
    void line(const QString& command)
    {
        buffer += command.toLatin1();
        buffer += '\n';
    }
    // Numbers, each after its letter, separated by blanks, then end.
    void words(std::initializer_list<Word> list, const char* end);
    void switchOff();
    // Hands the written part of the buffer to the output now and then.
    void flushSometimes();
    Point machine(float x, float y) const
    {
        return {(x - minX) * scale + current.xOffset, (maxY - y) * scale + current.yOffset};
    }

    const Settings& current;
    WorkProgress* progress = nullptr;
    std::unique_ptr<SvgShapes::Image> image;
    QIODevice* out = nullptr;
    QByteArray buffer;
    bool writeFailed = false;
    bool lit = false;     // a GRBL laser's power in force is not 0
    QByteArray burnPower; // " S<power>" of a GRBL laser's burning moves
    int shapeCount = 0, pathCount = 0, pointTotal = 0;
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    float scale = 0;
    std::vector<Segment> segments;
    std::vector<Point> pathStarts;
    std::vector<int> pathOrder;
    std::vector<int> firstSegment; // per path number, -1 when the path has no segment
    std::vector<Point> bezPoints;
    TrialIndices random;
};

void Conversion::orient()
{
    const QTransform& t = current.orientation;
    if (current.placeExtent && image->width > 0 && image->height > 0) {
        const QRectF extent = QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0)
                                  .mapRect(QRectF(0, 0, double(image->width), double(image->height)));
        minX = float(extent.left());
        maxX = float(extent.right());
        minY = float(extent.top());
        maxY = float(extent.bottom());
    }
    if (t.isIdentity())
        return;
    for (SvgShapes::Shape& shape : image->shapes)
        for (SvgShapes::Path& path : shape.paths)
            for (size_t i = 0; i + 1 < path.pts.size(); i += 2) {
                const float x = path.pts[i], y = path.pts[i + 1];
                path.pts[i] = float(t.m11() * x + t.m21() * y);
                path.pts[i + 1] = float(t.m12() * x + t.m22() * y);
            }
}

void Conversion::measure()
{
    for (const SvgShapes::Shape& shape : image->shapes) {
        ++shapeCount;
        for (const SvgShapes::Path& path : shape.paths) {
            ++pathCount;
            if (path.npts() <= 1)
                continue;
            pointTotal += path.npts() - 1;
            for (int i = 0; i < path.npts(); ++i) {
                minX = std::min(minX, path.pts[2 * i]);
                minY = std::min(minY, path.pts[2 * i + 1]);
                maxX = std::max(maxX, path.pts[2 * i]);
                maxY = std::max(maxY, path.pts[2 * i + 1]);
            }
        }
    }
}

void Conversion::buildTables()
{
    segments.reserve(size_t(pointTotal));
    int n = 0;
    for (const SvgShapes::Shape& shape : image->shapes) {
        for (const SvgShapes::Path& path : shape.paths) {
            const float* p = path.pts.data();
            pathStarts.push_back(path.npts() > 0 ? Point{p[0], p[1]} : Point{});
            pathOrder.push_back(n);
            firstSegment.push_back(-1);
            for (int i = 0; i + 3 < path.npts(); i += 3) {
                const float* s = p + 2 * i;
                if (firstSegment[n] < 0)
                    firstSegment[n] = int(segments.size());
                segments.push_back({s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], n, path.closed});
            }
            ++n;
        }
    }
}

bool Conversion::reorder()
{
    WorkProgress::begin(progress, QCoreApplication::translate("SvgPathEmitter", "Ordering the paths"));
    const int n = int(pathOrder.size());
    // The start points in tour order, kept beside the order so a trial reads them directly.
    std::vector<Point> tour(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        tour[size_t(k)] = pathStarts[size_t(pathOrder[size_t(k)])];
    // The drawn indices do not depend on the tour, so a batch of trials is drawn first and
    // the tour entries of later trials are fetched while earlier ones are judged.
    constexpr long batch = 4096;
    constexpr long lookAhead = 16;
    std::vector<int> drawn(2 * batch);
    for (int pass = 0; pass < 30; ++pass) {
        // With fewer than three paths every trial draws indices at most one apart: none can act.
        for (long done = 0; n >= 3 && done < long(n) * 800; done += batch) {
            if (WorkProgress::cancelled(progress))
                return false;
            const long count = std::min(batch, long(n) * 800 - done);
            random.draw(drawn.data(), size_t(2 * count));
            const int* pair = drawn.data();
            for (long t = 0; t < count; ++t, pair += 2) {
                if (t + lookAhead < count) {
                    __builtin_prefetch(&tour[size_t(pair[2 * lookAhead])]);
                    __builtin_prefetch(&tour[size_t(pair[2 * lookAhead + 1])]);
                }
                const int i = pair[0], j = pair[1];
                if (std::abs(i - j) <= 1)
                    continue;
                const int lo = std::min(i, j), hi = std::max(i, j);
                const Point a = tour[size_t(lo)], b = tour[size_t(lo + 1)];
                const Point c = tour[size_t(hi)], d = tour[size_t(hi + 1)];
                if (squaredDistance(a, b) + squaredDistance(c, d) >
                    squaredDistance(a, c) + squaredDistance(b, d)) {
                    std::reverse(pathOrder.begin() + lo + 1, pathOrder.begin() + hi + 1);
                    std::reverse(tour.begin() + lo + 1, tour.begin() + hi + 1);
                }
            }
        }
        qCDebug(lcToolpath) << "reorder pass" << pass;
        WorkProgress::report(progress, (pass + 1) / 30.0);
    }
    return true;
}

bool Conversion::writePaths()
{
    WorkProgress::begin(progress, QCoreApplication::translate("SvgPathEmitter", "Writing the G-code"));
    const int n = int(pathOrder.size());
    for (int k = 0; k < n; ++k) {
        if (k % 256 == 0) {
            if (WorkProgress::cancelled(progress))
                return false;
            WorkProgress::report(progress, double(k) / n);
        }
        writePath(pathOrder[size_t(k)]);
    }
    return true;
}

void Conversion::words(std::initializer_list<Word> list, const char* end)
{
    bool first = true;
    for (const Word& w : list) {
        if (!first)
            buffer += ' ';
        first = false;
        buffer += w.letter;
        GcodeNumber::append(buffer, double(w.value), w.letter == 'F' ? feedDecimals : mmDecimals);
    }
    buffer += end;
}

void Conversion::flushSometimes()
{
    constexpr int flushAt = 1 << 20;
    if (buffer.size() < flushAt)
        return;
    if (!writeFailed && out->write(buffer) != buffer.size())
        writeFailed = true;
    buffer.clear();
}

void Conversion::switchOff()
{
    for (const QString& command : current.machine.offCommands())
        line(command);
}

void Conversion::writePath(int path)
{
    int s = firstSegment[path];
    if (s < 0 || segments[size_t(s)].pathIndex != path)
        return;
    if (current.machine.powerOnMoves()) {
        writeLaserPathWithPower(path);
        return;
    }
    const Point start = machine(segments[size_t(s)].x0, segments[size_t(s)].y0);
    const bool laser = current.machine.laser();

    switchOff();
    line("G0 ");
    words({{'X', start.x},
           {'Y', start.y},
           {'Z', laser ? current.printZ : current.travelZ},
           {'F', current.travelSpeed}},
          "\n");
    line(current.machine.toolOn());
    if (laser) {
        line("G1 ");
        words({{'F', current.feedSpeed}}, " \n");
    } else {
        line(current.machine.dwell(0.5));
        line("G1 ");
        words({{'F', current.feedSpeed}}, " \n");
        line("G1 ");
        words({{'Z', current.printZ}}, " \n");
    }

    for (; size_t(s) < segments.size() && segments[size_t(s)].pathIndex == path; ++s) {
        Segment& g = segments[size_t(s)];
        bezPoints.clear();
        flatten(bezPoints, g.x0, g.y0, g.x1, g.y1, g.x2, g.y2, g.x3, g.y3, 0);
        for (const Point& p : bezPoints) {
            const Point m = machine(p.x, p.y);
            line("G1 ");
            words({{'X', m.x}, {'Y', m.y}, {'Z', current.printZ}}, " \n");
        }
        g.pathIndex = -1;
    }
    if (segments[size_t(firstSegment[path])].closed) {
        line("G1 ");
        words({{'X', start.x}, {'Y', start.y}, {'Z', current.printZ}}, " \n");
    }

    switchOff();
    line("G0 ");
    if (laser)
        words({{'F', current.travelSpeed}}, " \n");
    else
        words({{'Z', current.travelZ}, {'F', current.travelSpeed}}, "\n");
    flushSometimes();
}

void Conversion::writeLaserPathWithPower(int path)
{
    int s = firstSegment[path];
    const Point start = machine(segments[size_t(s)].x0, segments[size_t(s)].y0);
    line("G0 ");
    words({{'X', start.x}, {'Y', start.y}, {'Z', current.printZ}, {'F', current.travelSpeed}},
          lit ? " S0\n" : "\n");
    bool feedGiven = false;
    auto burnTo = [&](Point m) {
        line("G1 ");
        if (feedGiven) {
            words({{'X', m.x}, {'Y', m.y}, {'Z', current.printZ}}, "");
        } else {
            words({{'X', m.x}, {'Y', m.y}, {'Z', current.printZ}, {'F', current.feedSpeed}}, "");
            feedGiven = true;
        }
        buffer += burnPower;
        buffer += '\n';
    };
    for (; size_t(s) < segments.size() && segments[size_t(s)].pathIndex == path; ++s) {
        Segment& g = segments[size_t(s)];
        bezPoints.clear();
        flatten(bezPoints, g.x0, g.y0, g.x1, g.y1, g.x2, g.y2, g.x3, g.y3, 0);
        for (const Point& p : bezPoints)
            burnTo(machine(p.x, p.y));
        g.pathIndex = -1;
    }
    if (segments[size_t(firstSegment[path])].closed)
        burnTo(start);
    lit = true;
    flushSometimes();
}

int Conversion::run(const char* input, const char* output)
{
    image = SvgShapes::parseFile(QFile::decodeName(input), "mm", 0.1f);
    if (!image) {
        qCDebug(lcToolpath) << "cannot open" << input;
        return -1;
    }
    orient();
    measure();
    qCDebug(lcToolpath) << "shapes" << shapeCount << "bounds" << minX << minY << maxX << maxY;
    scale = float(current.gcodeWidth / std::fabs(double(minX) - double(maxX)));

    if (pointTotal == 0) {
        // A file holding only the switch-off would stream as a finished job that burned nothing.
        qCDebug(lcToolpath) << "no shapes in" << input;
        return noShapes;
    }
    {
        // A drawing without width (a vertical line, a point) cannot be scaled to one.
        const float width = std::fabs(minX - maxX);
        const bool usable = width > 0 && std::isfinite(width) && std::isfinite(scale) &&
                            std::isfinite(minY) && std::isfinite(maxY) &&
                            std::isfinite((maxY - minY) * scale);
        if (!usable) {
            qCDebug(lcToolpath) << "the drawing has no usable width" << width;
            return -1;
        }
    }

    unsigned long seed = current.seed;
    if (seed == 0) {
        seed = (unsigned long)(float(std::time(nullptr)) + 0.5f);
        if (seed == 0)
            seed = (unsigned long)std::time(nullptr);
    }
    random.seed(seed, pathCount - 2);

    AtomicOutput file(QFile::decodeName(output));
    if (!file.open())
        return cannotWrite;
    out = file.device();
    buffer.reserve((1 << 20) + 4096);
    burnPower = " S" + GcodeNumber::text(current.machine.powerMax(), 0);

    qCDebug(lcToolpath) << "paths" << pathCount << "points" << pointTotal;
    buildTables();
    if (!reorder())
        return 1;
    if (current.machine.powerOnMoves())
        line(current.machine.powerModeStart());
    if (!writePaths())
        return 1;
    switchOff();
    if (!writeFailed && out->write(buffer) != buffer.size())
        writeFailed = true;
    buffer.clear();
    return !writeFailed && file.commit() ? 0 : cannotWrite;
}

} // namespace

int convert(const Settings& settings, const char* input, const char* output, WorkProgress* progress)
{
    return Conversion(settings, progress).run(input, output);
}

} // namespace SvgPathEmitter
