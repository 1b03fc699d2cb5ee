#pragma once

#include "Firmware.h"

#include <QString>
#include <QStringList>

#include <functional>

// Everything the G-code writers, the frame, the checks and the job session need to know about
// the machine, as one plain value: its firmware, its kind with the commands that switch the tool,
// its power range, its bed, its Z heights, how a job ends and how its planner moves. Built once
// from the stored settings (every value checked) and handed on by value; nothing below reads a
// settings file. The rules that depend on the firmware (which off-commands, the dwell unit, the
// homing command, how long a line may be) live here and nowhere else.
struct MachineProfile
{
    enum class Kind
    {
        Laser,
        Cnc
    };

    // GRBL's two laser modes: M3 keeps its power on a standing head, M4 scales it with the
    // actual speed, so the beam is off whenever the head stands still.
    enum class LaserMode
    {
        Constant,
        Dynamic
    };

    // The corner of the bed at the machine's X 0, Y 0, as the user looks at the work area.
    enum class Origin
    {
        BottomLeft, // Y grows away from the user: the usual for lasers
        TopLeft     // Y grows toward the user
    };

    // As stored: Unknown is "auto". See resolved().
    Firmware firmwareSetting = Firmware::Unknown;
    // The firmware the output is made for; never Unknown in a profile that was resolved.
    Firmware firmware = Firmware::Marlin;
    Kind kind = Kind::Laser;

    // The commands as the user typed them; empty takes the firmware's default (see toolOn()).
    QString laserOnSetting, laserOffSetting, cncOnSetting, cncOffSetting;
    // Marlin: the laser hangs on the fan output, so "M107" follows a different off-command.
    // Unset ("laser_on_fan" absent) means: when the on-command starts with M106.
    enum class Tristate
    {
        Unset,
        Off,
        On
    };
    Tristate laserOnFanSetting = Tristate::Unset;
    Tristate homeAtEndSetting = Tristate::Unset;

    int powerMin = 0;
    int powerMaxSetting = -1; // -1: the firmware's default (255 Marlin, 1000 GRBL)

    double bedWidth = 400, bedHeight = 400; // mm
    Origin origin = Origin::BottomLeft;

    double cutZ = 0;    // "cnc_feed_z", mm: Z while cutting
    double travelZ = 0; // "cnc_travel_z", mm: Z while travelling

    double acceleration = 500;           // mm/s^2, for the estimate
    double junctionDeviationSetting = -1; // mm; -1: the firmware's default
    double syncPauseMsSetting = -1;       // ms the machine rests at each planner sync; -1: default

    double overscan = 2;   // mm each raster line runs on beyond the picture with the beam off
    double scanOffset = 0; // mm added to every X of the right-to-left lines
    double framePower = 0; // S of the dot Frame shows on GRBL with a laser; 0: beam off

    // mm/min, the top speed of each axis: GRBL's $110..$112 and the speed of its G0, Marlin's G0
    // before the file gives a feed.
    double maxRate = 6000;

    // The largest magnitude any length, speed or power may have: beyond it a value is a slip.
    static constexpr double maxMagnitude = 100000;

    bool grbl() const { return firmware == Firmware::Grbl; }
    bool laser() const { return kind == Kind::Laser; }

    // This profile made for a firmware: the stored choice when it names one, else the board's,
    // else Marlin.
    MachineProfile resolved(Firmware board) const;

    // The commands that switch the tool of the machine kind on and off, as the settings give
    // them or, when empty, the firmware's defaults: a GRBL laser "M4" and "M5", a GRBL spindle
    // "M3 S<power max>" and "M5", Marlin "M106 S255" and "M107".
    QString toolOn() const;
    QString toolOff() const;
    // The switch-off as every ending writes it: the off-command, and for a Marlin laser on the
    // fan output "M107" after a different one. GRBL never gets M106 or M107.
    QStringList offCommands() const;
    bool laserOnFan() const;
    // GRBL lasers: dynamic unless the on-command is an M3.
    LaserMode laserMode() const;
    // True where a laser body switches the beam once and carries the power as S on each move
    // (GRBL), rather than switching it on and off around every burned stretch (Marlin).
    bool powerOnMoves() const { return grbl() && laser(); }
    // That one switch-on, at power 0: "M4 S0", or "M3 S0" for a constant-power laser.
    QString powerModeStart() const;

    int powerMax() const;
    bool homeAtEnd() const;
    double junctionDeviation() const;
    double syncPauseMs() const;

    // "G4 P0.5" on GRBL (seconds), "G4 P500" on Marlin (milliseconds).
    QString dwell(double seconds) const;
    // "$H" on GRBL, "G28 X Y" on Marlin.
    QString homeCommand() const;
    // What ends every job and every cancel once the tool is off: for a spindle the lift to the
    // travel height, then the homing where the profile asks for it.
    QStringList closingCommands() const;

    // The longest command the firmware takes, in the characters it counts: GRBL keeps 79
    // characters of a line (blanks and comments left out) and answers error:11 beyond; Marlin's
    // 96-byte line holds the line number and checksum besides the command, so 80 are left.
    int maxCommandLength() const { return grbl() ? 79 : 80; }

    // Reads a stored setting by its key ("laser_on", "bed_width", ...); empty when absent.
    using Lookup = std::function<QString(const QString& key)>;

    // Builds a profile from the stored settings. Every value is checked: commands are one line
    // of printable characters no longer than a firmware takes, numbers finite and in range.
    // A setting that is present and wrong is refused: error names it, and the profile returned
    // is the default one. An empty setting takes its default. The profile is resolved for the
    // stored firmware choice, else Marlin; call resolved() with the connected board's.
    static MachineProfile fromSettings(const Lookup& lookup, QString* error);
};
