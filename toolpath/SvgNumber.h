#pragma once

#include <QByteArray>

// Coordinates as our SVG files carry them: six significant digits in the shorter of fixed and
// exponent form, '.' as decimal point whatever the locale - exactly what printf's "%.6g" writes
// in the C locale, and what a default QTextStream writes.
namespace SvgNumber {

void append(QByteArray& out, double value);

} // namespace SvgNumber
