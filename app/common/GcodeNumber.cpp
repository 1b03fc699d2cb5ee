#include "GcodeNumber.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace GcodeNumber {
namespace {

constexpr double powersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr std::int64_t wholePowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

} // namespace

bool writable(double value)
{
    return std::isfinite(value) && std::fabs(value) <= largest;
}

// The value is scaled to whole units of the last decimal and rounded half away from zero; the
// digits come from that integer, so no library conversion (and no locale) is involved. At most
// 1e9 times 1e6 fits an int64 with room to spare.
bool append(QByteArray& out, double value, int decimals)
{
    if (!writable(value))
        return false;
    if (decimals < 0)
        decimals = 0;
    if (decimals > maxDecimals)
        decimals = maxDecimals;
    std::int64_t scaled = std::llround(value * powersOfTen[decimals]);
    if (scaled == 0) {
        out += '0';
        return true;
    }
    char text[40];
    char* const end = text + sizeof text;
    char* p = end;
    const bool negative = scaled < 0;
    std::uint64_t magnitude = negative ? std::uint64_t(-scaled) : std::uint64_t(scaled);
    // Trailing zeros of the fraction are dropped before any digit is written.
    int shown = decimals;
    while (shown > 0 && magnitude % 10 == 0) {
        magnitude /= 10;
        --shown;
    }
    for (int k = 0; k < shown; ++k) {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (shown > 0)
        *--p = '.';
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (negative)
        *--p = '-';
    out.append(p, int(end - p));
    return true;
}

QByteArray text(double value, int decimals)
{
    QByteArray out;
    append(out, value, decimals);
    return out;
}

QString string(double value, int decimals)
{
    return QString::fromLatin1(text(value, decimals));
}

} // namespace GcodeNumber
