#include "SettingsCheck.h"

#include <QCoreApplication>

#include <cmath>

namespace SettingsCheck {
namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SettingsCheck", text);
}

// The text as the user typed it, made printable so that a message cannot be broken by it.
QString shown(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

QString missingSpeedText()
{
    return tr("Set the travel speed and the burning speed first.");
}

QString command(const QString& setting, const QString& text)
{
    for (const QChar c : text) {
        // A line feed would smuggle further commands into every block that holds this one.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return tr("The setting %1 holds a control character (\"%2\"); it must be one command on one "
                      "line.")
                .arg(setting, shown(text));
    }
    return QString();
}

QString speed(const QString& setting, const QString& text, double* mmPerSecond)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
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
