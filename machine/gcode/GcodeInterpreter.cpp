#include "GcodeInterpreter.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double pi = 3.14159265358979323846;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool startsWithWord(const char* p, const char* end, const char* word)
{
    for (; *word; ++word, ++p) {
        if (p >= end || upper(*p) != *word)
            return false;
    }
    return true;
}

// Parses a decimal number by hand (a QString or strtod per word would cost most of the time on
// a print file of hundreds of megabytes). Takes a sign, digits with an optional point and an
// optional exponent, and the words "nan" and "inf" so that they can be refused as such.
// Returns the position after the number, or begin when there is none.
const char* parseNumber(const char* begin, const char* end, double* value)
{
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = begin;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (startsWithWord(p, end, "NAN")) {
        *value = std::numeric_limits<double>::quiet_NaN();
        return p + 3;
    }
    if (startsWithWord(p, end, "INF")) {
        *value =
            negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return startsWithWord(p, end, "INFINITY") ? p + 8 : p + 3;
    }
    constexpr std::uint64_t mantissaLimit = 100000000000000000ull; // keeps mantissa * 10 in range
    std::uint64_t mantissa = 0;
    int exponent = 0;
    bool digits = false;
    for (; p < end && isDigit(*p); ++p) {
        digits = true;
        if (mantissa < mantissaLimit)
            mantissa = mantissa * 10 + std::uint64_t(*p - '0');
        else
            ++exponent;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && isDigit(*p); ++p) {
            digits = true;
            if (mantissa < mantissaLimit) {
                mantissa = mantissa * 10 + std::uint64_t(*p - '0');
                --exponent;
            }
        }
    }
    if (!digits)
        return begin;
    // An exponent only when digits follow, so that "X1E" stays "X1" followed by a stray "E".
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (q < end && (*q == '+' || *q == '-')) {
            negativeExponent = *q == '-';
            ++q;
        }
        if (q < end && isDigit(*q)) {
            int e = 0;
            for (; q < end && isDigit(*q); ++q) {
                if (e < 10000)
                    e = e * 10 + (*q - '0');
            }
            exponent += negativeExponent ? -e : e;
            p = q;
        }
    }
    double v = double(mantissa);
    if (mantissa != 0) {
        // Division by an exact power of ten rounds correctly for the usual short numbers.
        while (exponent > 22 && !std::isinf(v)) {
            v *= 1e22;
            exponent -= 22;
        }
        while (exponent < -22 && v != 0) {
            v /= 1e22;
            exponent += 22;
        }
        if (exponent >= -22 && exponent <= 22)
            v = exponent < 0 ? v / powers[-exponent] : v * powers[exponent];
    }
    *value = negative ? -v : v;
    return p;
}

QByteArray normalised(const QString& command)
{
    QByteArray out;
    for (const char c : command.toLatin1()) {
        if (c == ';')
            break;
        if (!isBlank(c))
            out += upper(c);
    }
    return out;
}

// Whether a line is the command, blanks, case and a trailing comment aside. Compared in place:
// this runs on every line of a file.
bool sameCommand(const char* p, const char* end, const QByteArray& command)
{
    const char* c = command.constData();
    const char* const cEnd = c + command.size();
    for (; p < end && *p != ';'; ++p) {
        if (isBlank(*p))
            continue;
        if (c == cEnd || upper(*p) != *c)
            return false;
        ++c;
    }
    return c == cEnd;
}

// The words of one line, gathered before any of them changes the machine's state.
struct Words
{
    enum Letter
    {
        X,
        Y,
        Z,
        I,
        J,
        K,
        R,
        F,
        S,
        P,
        Count
    };
    double value[Count] = {};
    bool has[Count] = {};

    int motion = -1; // 0..3
    bool dwell = false, home = false, setPosition = false;
    int units = 0;    // 20 or 21
    int distance = 0; // 90 or 91
    int spindle = 0;  // 3, 4 or 5
    int fan = 0;      // 106 or 107
    bool systemHome = false;
    GcodeStep::Skip skip = GcodeStep::Skip::None;

    bool any(Letter a, Letter b, Letter c) const { return has[a] || has[b] || has[c]; }
    void fail(GcodeStep::Skip why)
    {
        if (skip == GcodeStep::Skip::None)
            skip = why;
    }
};

int letterIndex(char c)
{
    switch (c) {
    case 'X':
        return Words::X;
    case 'Y':
        return Words::Y;
    case 'Z':
        return Words::Z;
    case 'I':
        return Words::I;
    case 'J':
        return Words::J;
    case 'K':
        return Words::K;
    case 'R':
        return Words::R;
    case 'F':
        return Words::F;
    case 'S':
        return Words::S;
    case 'P':
        return Words::P;
    default:
        return -1;
    }
}

// G-codes that change nothing this reader tracks: plane XY, offsets off, coordinate systems,
// path modes, canned cycles off, arc centre modes, units per minute feed.
bool isHarmlessG(int tenths)
{
    switch (tenths) {
    case 170:
    case 400:
    case 490:
    case 530:
    case 540:
    case 550:
    case 560:
    case 570:
    case 580:
    case 590:
    case 610:
    case 611:
    case 640:
    case 800:
    case 901:
    case 911:
    case 940:
        return true;
    default:
        return false;
    }
}

void gatherG(double number, Words& w)
{
    const double tenthsValue = std::round(number * 10);
    if (tenthsValue < 0 || tenthsValue > 10000 || std::abs(tenthsValue - number * 10) > 1e-6) {
        w.fail(GcodeStep::Skip::UnknownCommand);
        return;
    }
    const int tenths = int(tenthsValue);
    switch (tenths) {
    case 0:
    case 10:
    case 20:
    case 30:
        w.motion = tenths / 10;
        return;
    case 40:
        w.dwell = true;
        return;
    case 200:
    case 210:
        w.units = tenths / 10;
        return;
    case 280:
        w.home = true;
        return;
    case 900:
    case 910:
        w.distance = tenths / 10;
        return;
    case 920:
        w.setPosition = true;
        return;
    default:
        if (!isHarmlessG(tenths))
            w.fail(GcodeStep::Skip::UnknownCommand);
    }
}

void gatherM(double number, Words& w)
{
    if (number == 3 || number == 4 || number == 5)
        w.spindle = int(number);
    else if (number == 106 || number == 107)
        w.fan = int(number);
    else if (number < 0 || number != std::floor(number))
        w.fail(GcodeStep::Skip::UnknownCommand);
    // Every other M-code (temperatures, motors, messages, program end) moves nothing.
}

// Splits a line into its words. Comments in parentheses and after ";", line numbers and the
// checksum after "*" are dropped.
void gather(const char* p, const char* end, Words& w)
{
    while (p < end && isBlank(*p))
        ++p;
    if (p < end && *p == '/') // block delete: the line runs as usual
        ++p;
    if (p < end && *p == '$') {
        // GRBL's own commands; "$H" homes, the others set nothing a job's moves depend on.
        w.systemHome = end - p >= 2 && upper(p[1]) == 'H' && (end - p == 2 || isBlank(p[2]));
        return;
    }
    if (p < end && *p == '%') // a program's start or end mark
        return;
    while (p < end) {
        const char c = upper(*p);
        if (isBlank(c)) {
            ++p;
            continue;
        }
        if (c == ';' || c == '*')
            return;
        if (c == '(') {
            while (p < end && *p != ')')
                ++p;
            if (p < end)
                ++p;
            continue;
        }
        if (c < 'A' || c > 'Z') {
            w.fail(GcodeStep::Skip::Malformed);
            return;
        }
        ++p;
        while (p < end && isBlank(*p))
            ++p;
        double number = 0;
        const char* after = parseNumber(p, end, &number);
        if (after == p) {
            w.fail(GcodeStep::Skip::Malformed);
            return;
        }
        p = after;
        if (!std::isfinite(number) || std::abs(number) > GcodeInterpreter::largestNumber) {
            w.fail(GcodeStep::Skip::BadNumber);
            continue;
        }
        if (c == 'G') {
            gatherG(number, w);
        } else if (c == 'M') {
            gatherM(number, w);
        } else if (c == 'N' || c == 'T' || c == 'E') {
            // line numbers, tool numbers, an extruder: nothing for this reader
        } else {
            const int index = letterIndex(c);
            if (index < 0) {
                w.fail(GcodeStep::Skip::UnknownCommand);
                continue;
            }
            w.value[index] = number;
            w.has[index] = true;
        }
    }
}

// The centre, radius and signed sweep of an arc from the current point. Returns false when the
// arc has no centre or its radius cannot reach the end point.
bool arcGeometry(GcodeStep& step, const Words& w, double scale)
{
    const double startX = step.from.x, startY = step.from.y;
    const bool clockwise = step.motion == GcodeStep::Motion::ArcCw;
    double offsetX = 0, offsetY = 0;
    if (w.has[Words::R]) {
        const double dx = step.to.x - startX, dy = step.to.y - startY;
        const double chord = std::hypot(dx, dy);
        double r = w.value[Words::R] * scale;
        if (chord == 0 || r == 0)
            return false;
        double h2 = 4 * r * r - chord * chord;
        if (h2 < 0) {
            // A radius a hair short of half the chord comes from rounding: a half circle.
            if (h2 < -1e-6 * chord * chord)
                return false;
            h2 = 0;
        }
        double h = -std::sqrt(h2) / chord;
        if (!clockwise)
            h = -h;
        if (r < 0) {
            h = -h; // a negative radius asks for the arc longer than a half circle
            r = -r;
        }
        offsetX = 0.5 * (dx - dy * h);
        offsetY = 0.5 * (dy + dx * h);
    } else if (w.has[Words::I] || w.has[Words::J]) {
        offsetX = w.value[Words::I] * scale;
        offsetY = w.value[Words::J] * scale;
    } else {
        return false;
    }
    const double radius = std::hypot(offsetX, offsetY);
    if (radius == 0)
        return false;
    step.centreX = startX + offsetX;
    step.centreY = startY + offsetY;
    step.radius = radius;
    // The angle between the radius to the start and the radius to the end, -pi to pi.
    const double startX0 = -offsetX, startY0 = -offsetY;
    const double endX0 = step.to.x - step.centreX, endY0 = step.to.y - step.centreY;
    double sweep = std::atan2(startX0 * endY0 - startY0 * endX0, startX0 * endX0 + startY0 * endY0);
    // An end point equal to the start makes a full circle.
    constexpr double epsilon = 5e-7;
    if (clockwise) {
        if (sweep >= -epsilon)
            sweep -= 2 * pi;
    } else if (sweep <= epsilon) {
        sweep += 2 * pi;
    }
    step.sweep = sweep;
    return true;
}

} // namespace

GcodeInterpreter::GcodeInterpreter(const GcodeReadSettings& settings) : rapidFeed(settings.rapidFeed)
{
    for (const QString& c : settings.toolOnCommands) {
        if (!normalised(c).isEmpty())
            onCommands << normalised(c);
    }
    for (const QString& c : settings.toolOffCommands) {
        if (!normalised(c).isEmpty())
            offCommands << normalised(c);
    }
    if (!std::isfinite(rapidFeed) || rapidFeed < 0)
        rapidFeed = 0;
}

bool GcodeInterpreter::toolOn() const
{
    return fanOn || customOn || (spindleOn && (!spindlePowerSet || spindlePower != 0));
}

bool GcodeInterpreter::isConfigured(const char* begin, const char* end,
                                    const QVector<QByteArray>& commands) const
{
    for (const QByteArray& c : commands) {
        if (sameCommand(begin, end, c))
            return true;
    }
    return false;
}

GcodeStep GcodeInterpreter::read(const char* begin, const char* end)
{
    GcodeStep step;
    step.from = at;
    step.to = at;
    Words w;
    gather(begin, end, w);

    // The machine's own switch lines, when they are not standard tool commands.
    const bool configuredOn = isConfigured(begin, end, onCommands);
    const bool configuredOff = !configuredOn && isConfigured(begin, end, offCommands);
    if ((configuredOn || configuredOff) && w.spindle == 0 && w.fan == 0) {
        customOn = configuredOn;
        step.toolOn = toolOn();
        return step;
    }

    if (w.skip == GcodeStep::Skip::None && w.has[Words::F] && w.value[Words::F] <= 0)
        w.fail(GcodeStep::Skip::BadFeed);
    if (w.skip != GcodeStep::Skip::None) {
        step.skip = w.skip;
        step.toolOn = toolOn();
        return step;
    }

    if (w.units)
        scale = w.units == 20 ? 25.4 : 1.0;
    if (w.distance)
        relative = w.distance == 91;
    for (int i : {Words::X, Words::Y, Words::Z, Words::I, Words::J, Words::K, Words::R, Words::F}) {
        if (w.has[i] && std::abs(w.value[i] * scale) > plausibleLimit)
            step.absurd = true;
    }
    const double newFeed = w.has[Words::F] ? w.value[Words::F] * scale : feed;

    const bool axes = w.any(Words::X, Words::Y, Words::Z);
    GcodePoint target = at;
    auto axis = [&](int letter, double current) {
        if (!w.has[letter])
            return current;
        const double v = w.value[letter] * scale;
        return relative ? current + v : v;
    };
    target.x = axis(Words::X, at.x);
    target.y = axis(Words::Y, at.y);
    target.z = axis(Words::Z, at.z);
    if (std::abs(target.x) > largestNumber || std::abs(target.y) > largestNumber ||
        std::abs(target.z) > largestNumber) {
        step.skip = GcodeStep::Skip::BadNumber;
        step.toolOn = toolOn();
        return step;
    }

    GcodeStep::Motion newMotion = motion;
    if (w.motion >= 0)
        newMotion = GcodeStep::Motion(w.motion + 1);
    // Axis words belong to G28 or G92 when the line has one; else they make a move.
    const bool moves =
        !w.home && !w.setPosition && (axes || (w.motion >= 2 && (w.has[Words::I] || w.has[Words::J])));
    if (moves) {
        step.motion = newMotion;
        step.to = target;
        if (newMotion != GcodeStep::Motion::Rapid && newFeed <= 0) {
            step = GcodeStep();
            step.from = step.to = at;
            step.skip = GcodeStep::Skip::NoFeed;
            step.toolOn = toolOn();
            return step;
        }
        if (step.isArc() && !arcGeometry(step, w, scale)) {
            step = GcodeStep();
            step.from = step.to = at;
            step.skip = GcodeStep::Skip::BadArc;
            step.toolOn = toolOn();
            return step;
        }
        if (!step.isArc() && step.to == step.from)
            step.motion = GcodeStep::Motion::None;
        if (std::abs(target.x) > plausibleLimit || std::abs(target.y) > plausibleLimit ||
            std::abs(target.z) > plausibleLimit)
            step.absurd = true;
    }

    // The line is sound: from here on it changes the state.
    motion = newMotion;
    feed = newFeed;
    if (w.fan) {
        fanOn = w.fan == 106 && (!w.has[Words::S] || w.value[Words::S] != 0);
    } else if (w.has[Words::S] && !w.dwell) {
        spindlePower = w.value[Words::S];
        spindlePowerSet = true;
    }
    if (w.spindle)
        spindleOn = w.spindle != 5;
    if (w.dwell) {
        if (w.has[Words::P])
            step.dwellSeconds = std::max(0.0, w.value[Words::P] / 1000.0);
        else if (w.has[Words::S])
            step.dwellSeconds = std::max(0.0, w.value[Words::S]);
    }
    if (w.systemHome)
        at = GcodePoint();
    if (w.home) {
        // Homing runs to the switches, which stand for the origin here.
        if (!axes)
            at = GcodePoint();
        if (w.has[Words::X])
            at.x = 0;
        if (w.has[Words::Y])
            at.y = 0;
        if (w.has[Words::Z])
            at.z = 0;
    }
    if (w.setPosition) {
        // The current point is renamed: later coordinates are read against the new name.
        if (w.has[Words::X])
            at.x = w.value[Words::X] * scale;
        if (w.has[Words::Y])
            at.y = w.value[Words::Y] * scale;
        if (w.has[Words::Z])
            at.z = w.value[Words::Z] * scale;
    }
    step.toolOn = toolOn();
    if (step.moves()) {
        step.feed = step.isRapid() ? (rapidFeed > 0 ? rapidFeed : std::max(0.0, feed)) : feed;
        at = step.to;
    } else {
        step.from = step.to = at;
    }
    return step;
}
