/*
 * Turns the bytes of an SVG path's "d" attribute into QPainterPath calls. A Reader walks the
 * bytes, skipping blanks and commas and handing out command letters, numbers and arc flags on
 * request. parse keeps the current point, the subpath start, the previous command and its last
 * control point, and draws each command from them. Quadratics are raised to cubics, and arcs go
 * through arcTo, which finds the ellipse's centre and sweep from the endpoints and emits cubic
 * pieces. At the first error parse returns false, keeping whatever was already drawn.
 */
#include "SvgPathData.h"

#include <QtMath>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace SvgPathData {
namespace {

// A cursor over the bytes of data. It keeps pointers into them, so data must outlive the Reader.
class Reader
{
public:
    explicit Reader(const QByteArray& data) : p(data.constData()), end(data.constData() + data.size()) {}

    void skipSeparators()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == ','))
            ++p;
    }
    bool atEnd()
    {
        skipSeparators();
        return p >= end;
    }
    // The next character when it is a command letter, else 0.
    char command()
    {
        skipSeparators();
        // 'e' and 'E' are never taken as commands; parse then gets 0 and fails on them, because no
        // number starts there.
        if (p < end && std::isalpha(static_cast<unsigned char>(*p)) && *p != 'e' && *p != 'E')
            return *p++;
        return 0;
    }
    bool startsNumber()
    {
        skipSeparators();
        return p < end &&
               (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.');
    }
    // Reads an optional sign, digits and an optional fraction, needing at least one digit in all.
    // So "-.5e3" gives -500, and "1.5.5" gives 1.5, leaving ".5" as the next number. On failure
    // the result is false.
    bool number(double* value)
    {
        skipSeparators();
        const char* start = p;
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        bool digits = false;
        while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            digits = true;
        }
        if (p < end && *p == '.') {
            ++p;
            while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
                ++p;
                digits = true;
            }
        }
        if (!digits) {
            p = start;
            return false;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            const char* exponent = p++;
            if (p < end && (*p == '-' || *p == '+'))
                ++p;
            if (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
                while (p < end && std::isdigit(static_cast<unsigned char>(*p)))
                    ++p;
            } else {
                // An 'e' without exponent digits is not part of the number: "2e" reads 2 and
                // leaves the 'e'.
                p = exponent;
            }
        }
        // from_chars reads "." whatever the locale, and takes no plus sign.
        const char* first = *start == '+' ? start + 1 : start;
        if (std::from_chars(first, p, *value).ec != std::errc())
            return false;
        return std::isfinite(*value);
    }
    // An arc flag: one "0" or "1", which may run into the next number.
    bool flag(bool* value)
    {
        skipSeparators();
        // Only one character is read, so "11" gives two flags.
        if (p < end && (*p == '0' || *p == '1')) {
            *value = *p++ == '1';
            return true;
        }
        return false;
    }

private:
    const char* p;
    const char* end;
};

// The SVG arc from the current point to `to`, as cubic pieces of at most 90 degrees each.
void arcTo(QPainterPath& path, QPointF from, double rx, double ry, double angle, bool large, bool sweep,
           QPointF to)
{
    // Per the SVG rules, an arc to its own start point draws nothing, and one with a zero radius
    // is a straight line.
    if (from == to)
        return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = qDegreesToRadians(angle);
    const double c = std::cos(phi), s = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    // (x1, y1) is half the chord, turned by -angle into the ellipse's own axes.
    const double x1 = c * dx + s * dy, y1 = -s * dx + c * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // When lambda exceeds 1 the radii cannot span the chord. Scaling both by sqrt(lambda) makes
    // the ellipse just fit, with num near 0 and the centre at the chord's midpoint.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // max() absorbs a slightly negative num left by rounding after the scaling above.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Of the two possible centres, this sign picks the one that gives the requested large-arc and
    // sweep combination.
    if (large == sweep)
        coef = -coef;
    const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    const double cx = c * cx1 - s * cy1 + (from.x() + to.x()) / 2;
    const double cy = s * cx1 + c * cy1 + (from.y() + to.y()) / 2;

    auto angleOf = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    // theta is where the arc starts on the unit circle, and delta is how far it turns, signed.
    const double theta = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // The sweep flag fixes the direction: delta is pushed into (-2pi, 0] or [0, 2pi) to match it.
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;

    // Pieces of at most a quarter turn, with Qt's own margin, so a half turn is two pieces.
    const int pieces = std::max(1, int(std::ceil(std::fabs(delta) / (M_PI / 2 + 0.001))));
    const double step = delta / pieces;
    // This is the usual cubic handle length for a circular piece. For a quarter turn, 4/3 *
    // tan(pi/8) ≈ 0.5523.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    // A point of the unit circle, stretched to the radii, turned and moved to the centre.
    auto map = [&](double ux, double uy) {
        const double ex = rx * ux, ey = ry * uy;
        return QPointF(c * ex - s * ey + cx, s * ex + c * ey + cy);
    };
    for (int i = 0; i < pieces; ++i) {
        const double t0 = theta + i * step, t1 = t0 + step;
        const double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
        // The last piece ends exactly at `to`, so rounding in map() cannot leave a gap before the
        // next segment.
        const QPointF end = i == pieces - 1 ? to : map(c1, s1);
        path.cubicTo(map(c0 - k * s0, s0 + k * c0), map(c1 + k * s1, s1 - k * c1), end);
    }
}

} // namespace

bool parse(const QByteArray& data, QPainterPath* path)
{
    Reader in(data);
    QPointF current, start, lastControl;
    char previous = 0;
    bool needMove = false; // after a close, drawing goes on from the subpath's start
    char command = 0;
    // Each pass handles one command's numbers, so "L 1 2 3 4" takes two passes.
    while (!in.atEnd()) {
        const char letter = in.command();
        if (letter) {
            command = letter;
        } else if (!command || !in.startsNumber()) {
            return false;
        } else if (command == 'M') {
            command = 'L'; // further pairs after a move are lines
        } else if (command == 'm') {
            command = 'l';
        } else if (command == 'Z' || command == 'z') {
            return false;
        }
        const bool relative = std::islower(static_cast<unsigned char>(command));
        const QPointF base = relative ? current : QPointF();
        const char upper = char(std::toupper(static_cast<unsigned char>(command)));
        // After a close, the next drawing command reopens a subpath at the closed one's start. A
        // following move needs no such step.
        if (upper != 'M' && upper != 'Z' && needMove) {
            path->moveTo(current);
            needMove = false;
        }
        double v[7];
        auto numbers = [&](int count) {
            for (int i = 0; i < count; ++i)
                if (!in.number(&v[i]))
                    return false;
            return true;
        };
        switch (upper) {
        case 'M':
            if (!numbers(2))
                return false;
            current = start = base + QPointF(v[0], v[1]);
            path->moveTo(current);
            needMove = false;
            break;
        case 'L':
            if (!numbers(2))
                return false;
            current = base + QPointF(v[0], v[1]);
            path->lineTo(current);
            break;
        case 'H':
            if (!numbers(1))
                return false;
            current.setX(relative ? current.x() + v[0] : v[0]);
            path->lineTo(current);
            break;
        case 'V':
            if (!numbers(1))
                return false;
            current.setY(relative ? current.y() + v[0] : v[0]);
            path->lineTo(current);
            break;
        case 'C':
        case 'S': {
            QPointF c1;
            if (upper == 'C') {
                if (!numbers(6))
                    return false;
                c1 = base + QPointF(v[0], v[1]);
            } else {
                if (!numbers(4))
                    return false;
                // The four numbers of S are shifted into the slots C uses for c2 and the end
                // point.
                v[4] = v[2], v[5] = v[3], v[2] = v[0], v[3] = v[1];
                // The first control is the last one reflected through the current point: current
                // (10,0) with lastControl (5,5) gives (15,-5). After any command other than C or
                // S, the current point is used instead.
                c1 = (previous == 'C' || previous == 'S') ? 2 * current - lastControl : current;
            }
            const QPointF c2 = base + QPointF(v[2], v[3]);
            const QPointF end = base + QPointF(v[4], v[5]);
            path->cubicTo(c1, c2, end);
            lastControl = c2;
            current = end;
            break;
        }
        case 'Q':
        case 'T': {
            QPointF q;
            QPointF end;
            if (upper == 'Q') {
                if (!numbers(4))
                    return false;
                q = base + QPointF(v[0], v[1]);
                end = base + QPointF(v[2], v[3]);
            } else {
                if (!numbers(2))
                    return false;
                q = (previous == 'Q' || previous == 'T') ? 2 * current - lastControl : current;
                end = base + QPointF(v[0], v[1]);
            }
            // The cubic's controls lie two thirds of the way from each end toward q. For (0,0), q
            // (3,3) and end (6,0), they are (2,2) and (4,2).
            path->cubicTo(current + (q - current) * 2.0 / 3.0, end + (q - end) * 2.0 / 3.0, end);
            lastControl = q;
            current = end;
            break;
        }
        case 'A': {
            bool large = false, sweep = false;
            // The numbers are rx, ry and the angle, then the two flags, then the end point, read
            // into v[3] and v[4].
            if (!numbers(3) || !in.flag(&large) || !in.flag(&sweep) || !in.number(&v[3]) || !in.number(&v[4]))
                return false;
            const QPointF end = base + QPointF(v[3], v[4]);
            arcTo(*path, current, v[0], v[1], v[2], large, sweep, end);
            current = end;
            break;
        }
        case 'Z':
            path->closeSubpath();
            current = start;
            needMove = true;
            break;
        default:
            return false;
        }
        // The upper-case letter is stored, so relative and absolute curves alike allow the
        // reflection in S and T.
        previous = upper;
    }
    return true;
}

} // namespace SvgPathData
