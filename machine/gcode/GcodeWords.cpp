#include "GcodeWords.h"

#include "GcodeInterpreter.h"
#include "GcodeLine.h"

#include <cmath>
#include <cstdint>
#include <limits>

using namespace GcodeChars;

namespace {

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
// optional exponent, and the words "nan" and "inf" so that they can be refused as such; *form
// says which of these it was. Returns the position after the number, or begin when there is none.
[[gnu::always_inline]] inline const char* parseNumber(const char* begin, const char* end, double* value,
                                                      GcodeWord::Number* form)
{
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = begin;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p < end && !isDigit(*p) && *p != '.') {
        *form = GcodeWord::Number::Named;
        if (startsWithWord(p, end, "NAN")) {
            *value = std::numeric_limits<double>::quiet_NaN();
            return p + 3;
        }
        if (startsWithWord(p, end, "INF")) {
            *value =
                negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            return startsWithWord(p, end, "INFINITY") ? p + 8 : p + 3;
        }
        return begin;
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
    *form = GcodeWord::Number::Plain;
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
            *form = GcodeWord::Number::Exponent;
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

// The next word from p on, for GcodeWordReader; here so that gather() has it inlined, since a
// call per word costs a tenth of a short line's reading.
[[gnu::always_inline]] inline GcodeWordReader::Next readWord(const char*& p, const char* end, GcodeWord* word)
{
    while (p < end) {
        const char c = upper(*p);
        if (isBlank(c)) {
            ++p;
            continue;
        }
        if (c == ';' || c == '(') {
            p = GcodeLine::skipComment(p, end);
            continue;
        }
        if (c == '*')
            return GcodeWordReader::Next::Checksum;
        if (c < 'A' || c > 'Z')
            return GcodeWordReader::Next::Stray;
        word->letter = c;
        word->begin = p;
        const char* const afterLetter = ++p;
        while (p < end && isBlank(*p))
            ++p;
        const char* after = parseNumber(p, end, &word->value, &word->number);
        if (after == p) {
            word->number = GcodeWord::Number::Missing;
            word->value = 0;
            after = afterLetter;
        }
        p = word->end = after;
        return GcodeWordReader::Next::Word;
    }
    return GcodeWordReader::Next::End;
}

int letterIndexSlow(char c)
{
    switch (c) {
    case 'X':
        return GcodeWords::X;
    case 'Y':
        return GcodeWords::Y;
    case 'Z':
        return GcodeWords::Z;
    case 'I':
        return GcodeWords::I;
    case 'J':
        return GcodeWords::J;
    case 'K':
        return GcodeWords::K;
    case 'R':
        return GcodeWords::R;
    case 'F':
        return GcodeWords::F;
    case 'S':
        return GcodeWords::S;
    case 'P':
        return GcodeWords::P;
    default:
        return -1;
    }
}

// The word letters' slots by letter, -1 for the others: one load instead of a switch.
struct LetterTable
{
    signed char slot[26];
    LetterTable()
    {
        for (int i = 0; i < 26; ++i)
            slot[i] = static_cast<signed char>(letterIndexSlow(char('A' + i)));
    }
};

int letterIndex(char c)
{
    static const LetterTable table;
    return table.slot[c - 'A'];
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

void gatherG(double number, GcodeWords& w)
{
    int tenths = 0;
    if (number >= 0 && number < 100 && number == double(int(number))) {
        tenths = int(number) * 10; // the usual G0, G1, G90: no rounding needed
    } else {
        const double tenthsValue = std::round(number * 10);
        if (tenthsValue < 0 || tenthsValue > 10000 || std::abs(tenthsValue - number * 10) > 1e-6) {
            w.fail(GcodeStep::Skip::UnknownCommand);
            return;
        }
        tenths = int(tenthsValue);
    }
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

void gatherM(double number, GcodeWords& w)
{
    if (number == 3 || number == 4 || number == 5)
        w.spindle = int(number);
    else if (number == 106 || number == 107)
        w.fan = int(number);
    else if (number < 0 || number != std::floor(number))
        w.fail(GcodeStep::Skip::UnknownCommand);
    // Every other M-code (temperatures, motors, messages, program end) moves nothing.
}

void gather(const char* p, const char* end, GcodeWords& w)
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
    GcodeWord word;
    for (;;) {
        const GcodeWordReader::Next next = readWord(p, end, &word);
        if (next == GcodeWordReader::Next::End || next == GcodeWordReader::Next::Checksum)
            return;
        if (next == GcodeWordReader::Next::Stray || word.number == GcodeWord::Number::Missing) {
            w.fail(GcodeStep::Skip::Malformed);
            return;
        }
        const char c = word.letter;
        const double number = word.value;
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
            w.set(index, number);
        }
    }
}

// The centre, radius and signed sweep of an arc from the current point. Returns false when the
// arc has no centre or its radius cannot reach the end point.

} // namespace

GcodeWordReader::Next GcodeWordReader::next(GcodeWord* word)
{
    return readWord(p, end, word);
}

GcodeWords gatherWords(const char* begin, const char* end)
{
    GcodeWords words;
    gather(begin, end, words);
    return words;
}
