#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Follows the tool (laser or spindle) through commands, read by the one word reader that the
// estimate and the checks use, so the three agree on comments and on "M3 S0".
//
// The rule for "M3 S0": in GRBL's laser mode (and with Marlin's inline laser power) an S word on
// a move sets the power of that move, so a raster job arms the laser once with "M3 S0" or
// "M4 S0" and carries the power on its moves. The tool counts as on (isOn) when it is switched on
// and its power is not 0, as the estimate counts a burning move: "M3 S0" alone is off, the
// "G1 X5 S200" after it is on. The switch itself is kept apart (switchedOn), because bringing a
// stopped job back must arm it again even where the last power was 0, or every move after would
// run dark. A spindle reads the same way ("M3 S0" is a spindle switched on at rest). The fan
// output has no inline power: "M106 S0" is off, switch included.
class ToolTracker
{
public:
    ToolTracker() = default;
    // The machine's own switch lines (as the settings hold them) besides the standard
    // M3/M4/M5/M106/M107; standard ones among them are read as such.
    ToolTracker(const QStringList& onCommands, const QStringList& offCommands);

    void observe(const QString& command);
    void observe(const QByteArray& command);
    // Off with no power known; the machine's own commands are kept.
    void reset();

    bool isOn() const { return custom || fan || (spindle != 0 && (!powerSet || power != 0)); }
    bool switchedOn() const { return custom || fan || spindle != 0; }
    QString lastOnCommand() const { return lastOn; }
    // The commands that put the tool back as it is now, power included; with the tool off, on
    // GRBL, the power alone ("S200"), which a later "M3" without S takes up. Marlin takes no bare
    // S word, so there the list is then empty.
    QStringList restoreCommands(bool grbl) const;

private:
    QVector<QByteArray> customOn, customOff; // normalised, see GcodeLine::normalised
    int spindle = 0;                         // 3 or 4 while switched on
    bool fan = false;
    bool custom = false;
    double power = 0; // S of the spindle or laser
    bool powerSet = false;
    double fanPower = 255;
    QString lastOn;
};
