#pragma once

#include <QString>

// Checks the machine settings typed by a user before any G-code is written with them: a
// command must be one line without control characters, a number must be finite and within
// the machine's reach. Each check gives an empty string when the text is acceptable, else a
// sentence naming the setting.
namespace SettingsCheck {

// The farthest any length may reach from zero, in millimetres (speeds likewise, in mm/s).
constexpr double maxMagnitude = 100000;

// A speed that is not set, not a number or 0 gets this sentence: nothing can run without one.
QString missingSpeedText();

QString command(const QString& setting, const QString& text);

// A command the machine is sent as it stands: Latin-1, at most maxLength characters, and none of
// the bytes GRBL acts on the moment they arrive ("!", "~", "?"), which would hold, resume or
// query the machine from inside the line.
QString machineCommand(const QString& setting, const QString& text, int maxLength);

// A number from low to high; empty text is not accepted (callers skip empty settings).
QString number(const QString& setting, const QString& text, double low, double high, double* value);

// The text as the user typed it, made printable so that a message cannot be broken by it, and
// cut short when it is very long.
QString shown(const QString& text);

// A speed in mm/s above 0; decimals count ("20.5" is 20.5 mm/s).
QString speed(const QString& setting, const QString& text, double* mmPerSecond);

// A length in millimetres; empty text is 0. Positive lengths (a width) must be above 0.
enum class Sign
{
    Any,
    Positive
};
QString length(const QString& setting, const QString& text, Sign sign, double* mm);

} // namespace SettingsCheck
