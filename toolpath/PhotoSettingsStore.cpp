/*
 * Reads and writes the photo settings through IniSettings: the preparation choices as keys of the
 * slice file and group, and the machine's numbers from the config file and group. Each reader
 * fetches one key or a few and turns an absent key into its default. stored() gathers them into a
 * PhotoBurnSettings for a style. The stored firmware may be automatic, which resolved() settles
 * with the firmware the caller detected.
 */
#include "PhotoSettingsStore.h"

#include "IniSettings.h"

namespace PhotoSettingsStore {
namespace {

// fallback is returned for an absent key; the default, an invalid QVariant, lets callers tell an
// absent key from a present one.
QVariant slice(const QString& key, const QVariant& fallback = QVariant())
{
    return IniSettings::read(IniSettings::sliceFile, IniSettings::sliceGroup, key, fallback);
}

void setSlice(const QString& key, const QVariant& value)
{
    IniSettings::write(IniSettings::sliceFile, IniSettings::sliceGroup, key, value);
}

// A number key with its default when absent; present text that is no number counts as 0.
double configNumber(const QString& key, double fallback)
{
    const QVariant v = IniSettings::read(IniSettings::configFile, IniSettings::configGroup, key);
    return v.isValid() ? v.toString().toDouble() : fallback;
}

} // namespace

FirmwareChoice storedFirmware()
{
    // Trimmed and lowercased, so " Marlin " or "GRBL" are recognised; "auto" and every other value
    // fall to automatic.
    const QString v = IniSettings::configText(QStringLiteral("firmware")).trimmed().toLower();
    if (v == QLatin1String("marlin"))
        return FirmwareChoice::Marlin;
    if (v == QLatin1String("grbl"))
        return FirmwareChoice::Grbl;
    return FirmwareChoice::Automatic;
}

PowerRasterSettings::Firmware resolved(FirmwareChoice choice, PowerRasterSettings::Firmware detected)
{
    // The switch names every choice; Automatic breaks out of it to the detected firmware.
    switch (choice) {
    case FirmwareChoice::Marlin:
        return PowerRasterSettings::Firmware::Marlin;
    case FirmwareChoice::Grbl:
        return PowerRasterSettings::Firmware::Grbl;
    case FirmwareChoice::Automatic:
        break;
    }
    return detected;
}

PictureAdjustments storedAdjustments()
{
    PictureAdjustments a;
    // Absent keys take the neutral values, so a missing entry changes nothing in the picture.
    a.brightness = slice(QStringLiteral("brightness"), 0).toInt();
    a.contrast = slice(QStringLiteral("contrast"), 0).toInt();
    a.gamma = slice(QStringLiteral("gamma"), 1.0).toDouble();
    a.invert = slice(QStringLiteral("invert"), false).toBool();
    // Hand-edited values outside the ranges are brought into them, as the controls would.
    return a.clamped();
}

void storeAdjustments(const PictureAdjustments& adjustments)
{
    // Written as they are; storedAdjustments brings them into range when they are read back.
    setSlice(QStringLiteral("brightness"), adjustments.brightness);
    setSlice(QStringLiteral("contrast"), adjustments.contrast);
    setSlice(QStringLiteral("gamma"), adjustments.gamma);
    setSlice(QStringLiteral("invert"), adjustments.invert);
}

Dithering::Kind storedKind()
{
    Dithering::Kind kind = Dithering::Kind::ErrorDiffusion;
    // kind starts at the error diffusion, which stands for an absent key or an unknown one.
    Dithering::fromKey(slice(QStringLiteral("dither")).toString(), &kind);
    return kind;
}

void storeKind(Dithering::Kind kind)
{
    // Stored as Dithering's key text, the form storedKind reads back with fromKey.
    setSlice(QStringLiteral("dither"), Dithering::key(kind));
}

double storedLinesPerMm()
{
    const QVariant v = slice(QStringLiteral("lines_per_mm"));
    // Absent gives the default; present text that is no number gives 0, as configNumber does.
    return v.isValid() ? v.toString().toDouble() : BurnResolution::defaultLinesPerMm;
}

void storeLinesPerMm(double linesPerMm)
{
    setSlice(QStringLiteral("lines_per_mm"), linesPerMm);
}

int storedThreshold()
{
    // Read from the key "thread_hold" as an integer, with no range check.
    return slice(QStringLiteral("thread_hold")).toInt();
}

PhotoBurnSettings stored(PhotoBurnSettings::Style style, PowerRasterSettings::Firmware detected)
{
    using IniSettings::configText;
    PhotoBurnSettings s;
    s.style = style;
    // The preparation choices come from the slice file through the readers above, so their
    // defaults and clamping hold here too.
    s.adjustments = storedAdjustments();
    s.kind = storedKind();
    s.threshold = storedThreshold();
    s.linesPerMm = storedLinesPerMm();

    s.runs.laserOnLine = (configText(QStringLiteral("laser_on")) + QLatin1Char('\n')).toUtf8();
    s.runs.laserOffLine = (configText(QStringLiteral("laser_off")) + QLatin1Char('\n')).toUtf8();
    s.runs.feedZ = configText(QStringLiteral("cnc_feed_z")).toDouble();
    s.runs.travelFeed = qint64(configText(QStringLiteral("travel_speed")).toInt()) * 60;
    s.runs.burnFeed = qint64(configText(QStringLiteral("crue_speed")).toInt()) * 60;
    s.runs.overscan = configNumber(QStringLiteral("overscan"), 2.0);
    s.runs.scanOffset = configNumber(QStringLiteral("scan_offset"), 0.0);

    s.power.firmware = resolved(storedFirmware(), detected);
    s.power.laserOffLine = s.runs.laserOffLine;
    s.power.feedZ = s.runs.feedZ;
    s.power.travelFeed = s.runs.travelFeed;
    s.power.burnFeed = s.runs.burnFeed;
    s.power.overscan = s.runs.overscan;
    s.power.scanOffset = s.runs.scanOffset;
    s.power.powerMin = int(configNumber(QStringLiteral("power_min"), 0));
    s.power.powerMax = int(
        configNumber(QStringLiteral("power_max"), PowerRasterSettings::defaultPowerMax(s.power.firmware)));
    return s;
}

} // namespace PhotoSettingsStore
