#pragma once

#include <QByteArray>
#include <QString>

// The one way every writer puts a number into G-code or into our SVG drawings: fixed point with
// at most a given number of decimals, trailing zeros and a bare point dropped, never an exponent,
// never "-0", always "." whatever the locale. Both GRBL and Marlin read that form exactly;
// GRBL has no exponent in its number syntax at all.
namespace GcodeNumber {

// Beyond this a value means nothing on a machine (a thousand kilometres) and is refused.
constexpr double largest = 1e9;
constexpr int maxDecimals = 6;

// True when value can be written: finite and at most largest in magnitude.
bool writable(double value);

// Appends value rounded to decimals places (0 to maxDecimals). Returns false, appending
// nothing, when the value is not writable.
bool append(QByteArray& out, double value, int decimals = 3);

// The value as text; empty when it is not writable.
QByteArray text(double value, int decimals = 3);
QString string(double value, int decimals = 3);

} // namespace GcodeNumber
