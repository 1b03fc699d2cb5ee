/*
 * Validates typed settings text. Each check returns an empty string on success and writes its
 * out-value only then. On failure it returns a translated sentence that quotes the input through
 * shown(), so control characters cannot break the message. command() guards the line structure and
 * machineCommand() what the firmware's line takes, while number(), speed() and length() parse
 * trimmed text into ranged doubles.
 */
#include "SettingsCheck.h"

#include <QCoreApplication>

#include <cmath>

namespace SettingsCheck {
namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SettingsCheck", text);
}

} // namespace

// Each control character becomes a visible escape, so a tab shows as \x09. Of text longer than 200
// characters only the first 200 are kept, followed by an ellipsis.
QString shown(const QString& text)
{
    constexpr int longest = 200;
    QString out;
    for (const QChar c : text.left(longest)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > longest)
        out += QStringLiteral("…");
    return out;
}

QString missingSpeedText()
{
    return tr("Set the travel speed and the burning speed first.");
}

QString command(const QString& setting, const QString& text)
{
    // Other_Control also catches the C1 range U+0080 to U+009F, which the two code tests miss.
    for (const QChar c : text) {
        // A line feed would smuggle further commands into every block that holds this one.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return tr("The setting %1 holds a control character (\"%2\"); it must be one command on one "
                      "line.")
                .arg(setting, shown(text));
    }
    return QString();
}

QString machineCommand(const QString& setting, const QString& text, int maxLength)
{
    // The length is counted in UTF-16 units and checked before the characters, so an overlong
    // command is reported by its length even when it also holds a refused character.
    if (text.size() > maxLength)
        return tr("The setting %1 is %2 characters long; the machine takes at most %3 (\"%4\").")
            .arg(setting)
            .arg(text.size())
            .arg(maxLength)
            .arg(shown(text));
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return tr("The setting %1 holds \"%2\", which the machine's line cannot carry (\"%3\").")
                .arg(setting, QString(c), shown(text));
        if (c == QLatin1Char('!') || c == QLatin1Char('~') || c == QLatin1Char('?'))
            return tr("The setting %1 holds \"%2\", which a GRBL machine acts on at once as a command of its "
                      "own (\"%3\").")
                .arg(setting, QString(c), shown(text));
    }
    return QString();
}

QString number(const QString& setting, const QString& text, double low, double high, double* value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < low || v > high)
        return tr("The setting %1 must be a number from %2 to %3, not \"%4\".")
            .arg(setting)
            .arg(low, 0, 'g', 6)
            .arg(high, 0, 'g', 6)
            .arg(shown(text));
    *value = v;
    return QString();
}

QString speed(const QString& setting, const QString& text, double* mmPerSecond)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Unset, unreadable and zero all get the same missing-speed sentence; a negative or too large
    // value gets the range sentence instead.
    if (!ok || value == 0)
        return missingSpeedText();
    if (!std::isfinite(value) || value < 0 || value > maxMagnitude)
        return tr("The setting %1 must be a speed in mm/s above 0 and at most %2, not \"%3\".")
            .arg(setting)
            .arg(maxMagnitude, 0, 'g', 6)
            .arg(shown(text));
    *mmPerSecond = value;
    return QString();
}

QString length(const QString& setting, const QString& text, Sign sign, double* mm)
{
    bool ok = true;
    // Blank text reads as 0, which Any accepts and Positive refuses, so an empty width fails with
    // the range message.
    const double value = text.trimmed().isEmpty() ? 0.0 : text.trimmed().toDouble(&ok);
    const bool positive = sign == Sign::Positive;
    if (!ok || !std::isfinite(value) || std::fabs(value) > maxMagnitude || (positive && value <= 0)) {
        const QString range = positive ? tr("above 0 and at most %1 mm").arg(maxMagnitude, 0, 'g', 6)
                                       : tr("from -%1 to %1 mm").arg(maxMagnitude, 0, 'g', 6);
        return tr("The setting %1 must be a number %2, not \"%3\".").arg(setting, range, shown(text));
    }
    *mm = value;
    return QString();
}

} // namespace SettingsCheck
