/*
 * Turns text settings into a machine profile and answers the commands and numbers a job needs.
 * fromSettings reads each key through a Reader that checks it and keeps only the first refusal,
 * leaving absent keys at their defaults. resolved then settles the firmware. The accessors prefer
 * a field set by the user (non-empty, non-negative or not Unset) and otherwise fall back to a
 * default that depends on grbl() and laser().
 */
#include "MachineProfile.h"

#include "GcodeNumber.h"
#include "SettingsCheck.h"

#include <QCoreApplication>

#include <cmath>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MachineProfile", text);
}

// Trims and uppercases first, so " m106 s200" matches "M106". The character after the code must
// not be a digit: "M3 S1000" and "M3S1000" match "M3", "M30" does not.
bool startsWithCode(const QString& command, const char* code)
{
    const QString c = command.trimmed().toUpper();
    const QLatin1String word(code);
    if (!c.startsWith(word))
        return false;
    // "M3" must not match "M30": the code ends where its digits end.
    return c.size() == word.size() || !c.at(word.size()).isDigit();
}

// Reads the settings one by one, keeping the first refusal.
class Reader
{
public:
    // Holds lookup by reference, so the Reader must not outlive the lookup it was given.
    Reader(const MachineProfile::Lookup& lookup) : lookup(lookup) {}

    QString error;

    // Trimmed, so a setting of blanks counts as empty and leaves the default.
    QString text(const char* key) const { return lookup(QLatin1String(key)).trimmed(); }

    void command(const char* key, QString* out)
    {
        const QString value = text(key);
        // Every reader returns without touching out once an error is set or the value is empty.
        // The first refusal is the one reported, and later keys go unchecked.
        if (!error.isEmpty() || value.isEmpty())
            return;
        // The value is stored only when both checks return an empty message.
        QString problem = SettingsCheck::command(QLatin1String(key), value);
        if (problem.isEmpty())
            problem = SettingsCheck::machineCommand(QLatin1String(key), value, 80);
        if (!problem.isEmpty())
            error = problem;
        else
            *out = value;
    }

    void number(const char* key, double low, double high, double* out)
    {
        const QString value = text(key);
        if (!error.isEmpty() || value.isEmpty())
            return;
        // The check both parses and stores the value; its message becomes the error.
        const QString problem = SettingsCheck::number(QLatin1String(key), value, low, high, out);
        if (!problem.isEmpty())
            error = problem;
    }

    void integer(const char* key, int low, int high, int* out)
    {
        // Starts from the current value, so an absent key keeps it. Comparing error before and
        // after tells a refusal from a skip. For example, power_min "2.5" passes the range check
        // and then fails here, while "3" stores 3.
        double v = *out;
        const QString before = error;
        number(key, low, high, &v);
        if (error != before)
            return;
        if (v != std::floor(v)) {
            error = tr("The setting %1 must be a whole number from %2 to %3, not \"%4\".")
                        .arg(QLatin1String(key))
                        .arg(low)
                        .arg(high)
                        .arg(text(key));
            return;
        }
        *out = int(v);
    }

    void tristate(const char* key, MachineProfile::Tristate* out)
    {
        // Lowercased, so "Yes" and "ON" count; the message shows the text as typed.
        const QString value = text(key).toLower();
        if (!error.isEmpty() || value.isEmpty())
            return;
        if (value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("on") ||
            value == QLatin1String("yes"))
            *out = MachineProfile::Tristate::On;
        else if (value == QLatin1String("0") || value == QLatin1String("false") ||
                 value == QLatin1String("off") || value == QLatin1String("no"))
            *out = MachineProfile::Tristate::Off;
        else
            error = tr("The setting %1 must be on or off, not \"%2\".")
                        .arg(QLatin1String(key), SettingsCheck::shown(text(key)));
    }

    template <typename T>
    void choice(const char* key, std::initializer_list<std::pair<const char*, T>> names, T* out)
    {
        const QString value = text(key).toLower();
        if (!error.isEmpty() || value.isEmpty())
            return;
        // Names are collected while scanning, so on a miss the message lists them all: mode
        // "plasma" gives "must be laser or cnc".
        QStringList allowed;
        for (const auto& n : names) {
            if (value == QLatin1String(n.first)) {
                *out = n.second;
                return;
            }
            allowed << QLatin1String(n.first);
        }
        error = tr("The setting %1 must be %2, not \"%3\".")
                    .arg(QLatin1String(key), allowed.join(QStringLiteral(" or ")),
                         SettingsCheck::shown(text(key)));
    }

private:
    const MachineProfile::Lookup& lookup;
};

} // namespace

MachineProfile MachineProfile::resolved(Firmware board) const
{
    MachineProfile p = *this;
    // An explicit firmware setting wins. Otherwise the board's report is used, and Marlin when
    // neither is known; auto with a GRBL board gives GRBL.
    if (firmwareSetting != Firmware::Unknown)
        p.firmware = firmwareSetting;
    else
        p.firmware = board != Firmware::Unknown ? board : Firmware::Marlin;
    return p;
}

QString MachineProfile::toolOn() const
{
    // The user's command for the current kind wins. Without one, a non-GRBL machine uses "M106
    // S255" for either kind. GRBL uses "M4" for a laser and "M3 S" at powerMax for CNC, e.g. "M3
    // S1000" by default.
    const QString& set = laser() ? laserOnSetting : cncOnSetting;
    if (!set.isEmpty())
        return set;
    if (!grbl())
        return QStringLiteral("M106 S255");
    return laser() ? QStringLiteral("M4") : QStringLiteral("M3 S%1").arg(powerMax());
}

QString MachineProfile::toolOff() const
{
    const QString& set = laser() ? laserOffSetting : cncOffSetting;
    if (!set.isEmpty())
        return set;
    return grbl() ? QStringLiteral("M5") : QStringLiteral("M107");
}

bool MachineProfile::laserOnFan() const
{
    // Only a non-GRBL laser can run on the fan output. Without a setting, it does exactly when the
    // on command is M106, as the default "M106 S255" is.
    if (grbl() || !laser())
        return false;
    if (laserOnFanSetting != Tristate::Unset)
        return laserOnFanSetting == Tristate::On;
    return startsWithCode(toolOn(), "M106");
}

QStringList MachineProfile::offCommands() const
{
    QStringList out{toolOff()};
    // With laser_on "M106 S200" and laser_off "M5", this gives "M5" then "M107".
    if (laserOnFan() && !startsWithCode(toolOff(), "M107"))
        out << QStringLiteral("M107");
    return out;
}

MachineProfile::LaserMode MachineProfile::laserMode() const
{
    // "M03" needs its own test, since it does not start with "M3". Anything else, M4 or M106
    // included, counts as Dynamic.
    return startsWithCode(toolOn(), "M3") || startsWithCode(toolOn(), "M03") ? LaserMode::Constant
                                                                             : LaserMode::Dynamic;
}

QString MachineProfile::powerModeStart() const
{
    return laserMode() == LaserMode::Constant ? QStringLiteral("M3 S0") : QStringLiteral("M4 S0");
}

int MachineProfile::powerMax() const
{
    // A negative setting means power_max was not given.
    if (powerMaxSetting >= 0)
        return powerMaxSetting;
    return grbl() ? 1000 : 255;
}

bool MachineProfile::homeAtEnd() const
{
    if (homeAtEndSetting != Tristate::Unset)
        return homeAtEndSetting == Tristate::On;
    return !grbl();
}

double MachineProfile::junctionDeviation() const
{
    if (junctionDeviationSetting >= 0)
        return junctionDeviationSetting;
    return grbl() ? 0.010 : 0.013;
}

double MachineProfile::syncPauseMs() const
{
    if (syncPauseMsSetting >= 0)
        return syncPauseMsSetting;
    return grbl() ? 25 : 0;
}

QString MachineProfile::dwell(double seconds) const
{
    // P is in seconds for GRBL and milliseconds otherwise: 0.5 s gives "G4 P0.5" or "G4 P500".
    const double value = grbl() ? seconds : seconds * 1000;
    return QStringLiteral("G4 P") + QString::fromLatin1(GcodeNumber::text(value, 3));
}

QString MachineProfile::homeCommand() const
{
    return grbl() ? QStringLiteral("$H") : QStringLiteral("G28 X Y");
}

QStringList MachineProfile::closingCommands() const
{
    QStringList out;
    // Only CNC lifts to travelZ before any homing: travelZ 5 gives "G0 Z5".
    if (!laser())
        out << QStringLiteral("G0 Z") + QString::fromLatin1(GcodeNumber::text(travelZ, 3));
    if (homeAtEnd())
        out << homeCommand();
    return out;
}

MachineProfile MachineProfile::fromSettings(const Lookup& lookup, QString* error)
{
    MachineProfile p;
    Reader r(lookup);
    const double big = maxMagnitude;
    // parse writes nothing on failure, so a bad firmware text leaves firmwareSetting at its
    // default.
    const QString firmwareText = r.text("firmware");
    if (!FirmwareName::parse(firmwareText, &p.firmwareSetting))
        r.error = tr("The setting firmware must be auto, marlin or grbl, not \"%1\".")
                      .arg(SettingsCheck::shown(firmwareText));
    r.choice<Kind>("mode", {{"laser", Kind::Laser}, {"cnc", Kind::Cnc}}, &p.kind);
    r.command("laser_on", &p.laserOnSetting);
    r.command("laser_off", &p.laserOffSetting);
    r.command("cnc_on", &p.cncOnSetting);
    r.command("cnc_off", &p.cncOffSetting);
    r.tristate("laser_on_fan", &p.laserOnFanSetting);
    r.tristate("home_at_end", &p.homeAtEndSetting);
    // Whole numbers only; a negative power_max stays unset because the range starts at 0.
    r.integer("power_min", 0, int(big), &p.powerMin);
    r.integer("power_max", 0, int(big), &p.powerMaxSetting);
    r.number("bed_width", 1e-3, big, &p.bedWidth);
    r.number("bed_height", 1e-3, big, &p.bedHeight);
    r.choice<Origin>("bed_origin", {{"bottom-left", Origin::BottomLeft}, {"top-left", Origin::TopLeft}},
                     &p.origin);
    // Every writer puts Y 0 at the bed's bottom-left corner; a machine homed at the top-left
    // would burn each item mirrored top to bottom, so it is refused rather than ignored.
    if (r.error.isEmpty() && p.origin == Origin::TopLeft)
        r.error = tr("The setting bed_origin top-left is not supported: jobs are written with Y 0 at the "
                     "bed's bottom-left corner; set bed_origin to bottom-left and home the machine there.");
    r.number("cnc_feed_z", -big, big, &p.cutZ);
    r.number("cnc_travel_z", -big, big, &p.travelZ);
    r.number("acceleration", 1e-3, 1e6, &p.acceleration);
    r.number("junction_deviation", 0, 10, &p.junctionDeviationSetting);
    r.number("sync_pause_ms", 0, 60000, &p.syncPauseMsSetting);
    r.number("overscan", 0, big, &p.overscan);
    r.number("scan_offset", -big, big, &p.scanOffset);
    r.number("frame_power", 0, big, &p.framePower);
    r.number("max_rate", 1, big, &p.maxRate);
    // power_min is compared only with a given power_max, not with the firmware default.
    if (r.error.isEmpty() && p.powerMaxSetting >= 0 && p.powerMin > p.powerMaxSetting)
        r.error = tr("The setting power_min (%1) is above power_max (%2).").arg(p.powerMin).arg(p.powerMaxSetting);
    // A frame dot brighter than the laser's full power is a slip, not a wish.
    const int framePowerLimit = p.powerMaxSetting >= 0 ? p.powerMaxSetting : 1000;
    if (r.error.isEmpty() && p.framePower > framePowerLimit)
        r.error = tr("The setting frame_power must be from 0 to %1, the highest power, not \"%2\".")
                      .arg(framePowerLimit)
                      .arg(r.text("frame_power"));
    // A refusal yields a default profile, so no setting read before the bad one takes effect.
    if (!r.error.isEmpty()) {
        if (error)
            *error = r.error;
        return MachineProfile().resolved(Firmware::Unknown);
    }
    if (error)
        error->clear();
    // Resolved without a board report, the firmware is the setting, or Marlin for auto.
    return p.resolved(Firmware::Unknown);
}
