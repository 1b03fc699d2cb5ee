/*
 * Tracks the tool state that a stream of sent lines leaves behind, so a stopped job can be
 * switched back on as it was. The constructor normalises the machine's own on and off lines and
 * keeps only those the word reader does not already see as a standard spindle or fan switch.
 * observe matches each line against those custom lines first, then falls back to the words
 * gatherWords finds. restoreCommands turns the kept spindle, fan, power and custom flags back into
 * lines, and reset clears the state but keeps the custom lines.
 */
#include "ToolTracker.h"

#include "GcodeLine.h"
#include "GcodeNumber.h"
#include "GcodeWords.h"

namespace {

// A configured line that the word reader takes for a standard switch needs no comparing.
bool isStandardSwitch(const QByteArray& normalised)
{
    // A line counts as standard only when it switches the spindle or fan and the reader does not
    // mark it to be skipped.
    const GcodeWords w = gatherWords(normalised.constData(), normalised.constData() + normalised.size());
    return (w.spindle || w.fan) && w.skip == GcodeStep::Skip::None;
}

QString withPower(const char* code, double power)
{
    return QLatin1String(code) + QStringLiteral(" S") + GcodeNumber::string(power);
}

} // namespace

ToolTracker::ToolTracker(const QStringList& onCommands, const QStringList& offCommands)
{
    for (const QString& c : onCommands) {
        const QByteArray n = GcodeLine::normalised(c);
        // Standard switches are left to the word reader in observe, so they are not also matched
        // as custom lines.
        if (!n.isEmpty() && !isStandardSwitch(n))
            customOn << n;
    }
    for (const QString& c : offCommands) {
        const QByteArray n = GcodeLine::normalised(c);
        if (!n.isEmpty() && !isStandardSwitch(n))
            customOff << n;
    }
}

void ToolTracker::observe(const QString& command)
{
    observe(command.toLatin1());
}

void ToolTracker::observe(const QByteArray& command)
{
    const char* begin = command.constData();
    const char* end = begin + command.size();
    // Custom lines are compared before the words are read, so a custom line that also holds
    // standard words counts only as custom.
    for (const QByteArray& c : customOn) {
        if (GcodeLine::sameCommand(begin, end, c)) {
            custom = true;
            lastOn = QString::fromLatin1(command.trimmed());
            return;
        }
    }
    for (const QByteArray& c : customOff) {
        if (GcodeLine::sameCommand(begin, end, c)) {
            // A custom off clears every switch, the standard spindle and fan included, but leaves
            // the power, so a later GRBL restore can still send it.
            custom = fan = false;
            spindle = 0;
            return;
        }
    }
    const GcodeWords w = gatherWords(begin, end);
    // A line the machine refuses changes nothing; most lines are moves without any of these.
    if (w.skip != GcodeStep::Skip::None)
        return;
    if (w.fan) {
        // Only M106 with no S or a non-zero S counts as on; M107 or M106 S0 switch the fan off.
        // For example, M106 S128 sets fanPower to 128, and a plain M106 takes 255.
        fan = w.fan == 106 && (!w.has(GcodeWords::S) || w.get(GcodeWords::S) != 0);
        if (fan) {
            fanPower = w.has(GcodeWords::S) ? w.get(GcodeWords::S) : 255;
            lastOn = QString::fromLatin1(command.trimmed());
        }
    } else if (w.has(GcodeWords::S) && !w.dwell) {
        power = w.get(GcodeWords::S);
        powerSet = true;
    }
    // M5 also ends a custom switch.
    if (w.spindle == 5) {
        spindle = 0;
        custom = false;
    } else if (w.spindle) {
        // "M3 S0" leaves spindle at 3 with power 0: switchedOn is true but isOn is false.
        spindle = w.spindle;
        lastOn = QString::fromLatin1(command.trimmed());
    }
}

void ToolTracker::reset()
{
    spindle = 0;
    fan = custom = false;
    power = 0;
    powerSet = false;
    fanPower = 255;
    lastOn.clear();
}

QStringList ToolTracker::restoreCommands(bool grbl) const
{
    QStringList out;
    if (custom)
        out << lastOn;
    if (fan)
        out << withPower("M106", fanPower);
    if (spindle != 0)
        out << (powerSet ? withPower(spindle == 3 ? "M3" : "M4", power)
                         : QString::fromLatin1(spindle == 3 ? "M3" : "M4"));
    else if (grbl && powerSet && !custom)
        out << QStringLiteral("S") + GcodeNumber::string(power);
    return out;
}
