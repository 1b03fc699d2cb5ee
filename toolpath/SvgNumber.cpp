#include "SvgNumber.h"

#include <charconv>
#include <cmath>

namespace SvgNumber {
namespace {

void appendGeneral(QByteArray& out, double value)
{
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6).ptr;
    out.append(digits, int(end - digits));
}

constexpr double powersOfTen[] = {1, 10, 100, 1000, 10000, 100000};

} // namespace

// Most coordinates lie between 1 and 10^6. For them the six digits are the value times a
// power of ten (exact in a double) rounded to a whole number; the product is off the true
// one by under 10^-10, so the rounding is exact unless the product lies that close to a half.
// Those rare values, and all others, take the general conversion, which costs four times as
// much and dominated the writing of a large trace.
void append(QByteArray& out, double value)
{
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1.0 && magnitude < 999999.0)) {
        appendGeneral(out, value);
        return;
    }
    int decimals = 5;
    while (decimals > 0 && magnitude >= powersOfTen[5 - decimals + 1])
        --decimals;
    const double scaled = magnitude * powersOfTen[decimals];
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-9 || scaled < 99999.99999 || scaled >= 999999.49999) {
        appendGeneral(out, value);
        return;
    }
    long digits = long(whole) + (fraction > 0.5 ? 1 : 0);
    int shown = decimals;
    while (shown > 0 && digits % 10 == 0) {
        digits /= 10;
        --shown;
    }
    char text[16];
    char* end = text + sizeof text;
    char* p = end;
    for (int k = 0; k < shown; ++k) {
        *--p = char('0' + digits % 10);
        digits /= 10;
    }
    if (shown > 0)
        *--p = '.';
    do {
        *--p = char('0' + digits % 10);
        digits /= 10;
    } while (digits > 0);
    if (value < 0)
        *--p = '-';
    out.append(p, int(end - p));
}

} // namespace SvgNumber
