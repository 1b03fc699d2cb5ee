#pragma once

#include <QString>

#include <cmath>

namespace GcodeText {

// A number with at most `decimals` places and no trailing zeros: 12.5, 400, -0.25. Negative
// zero is written as 0.
inline QString decimal(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace GcodeText
