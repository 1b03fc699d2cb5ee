#include "PhotoSettings.h"

#include "IniSettings.h"

const QString PhotoSettings::thresholdKey = QStringLiteral("thread_hold");
const QString PhotoSettings::brightnessKey = QStringLiteral("brightness");
const QString PhotoSettings::contrastKey = QStringLiteral("contrast");
const QString PhotoSettings::gammaKey = QStringLiteral("gamma");
const QString PhotoSettings::invertKey = QStringLiteral("invert");
const QString PhotoSettings::ditherKey = QStringLiteral("dither");
const QString PhotoSettings::linesPerMmKey = QStringLiteral("lines_per_mm");

PhotoSettings PhotoSettings::read(const QDir& work)
{
    const QString slice = work.filePath(IniSettings::sliceFile);
    const QString config = work.filePath(IniSettings::configFile);
    PhotoSettings s;
    // A number key: its default when absent, 0 when it holds text that is no number.
    auto number = [](const QString& file, const QString& group, const QString& key, double fallback) {
        const QVariant v = IniSettings::read(file, group, key);
        return v.isValid() ? v.toString().toDouble() : fallback;
    };
    auto text = [&](const QString& key) {
        return IniSettings::read(config, IniSettings::configGroup, key).toString();
    };
    const QString& sg = IniSettings::sliceGroup;
    s.threshold = int(number(slice, sg, thresholdKey, 0));
    s.brightness = int(number(slice, sg, brightnessKey, 0));
    s.contrast = int(number(slice, sg, contrastKey, 0));
    s.gamma = number(slice, sg, gammaKey, 1.0);
    s.invert = IniSettings::read(slice, sg, invertKey, false).toBool();
    const QString dither = IniSettings::read(slice, sg, ditherKey).toString();
    if (!dither.isEmpty())
        s.dither = dither;
    s.linesPerMm = number(slice, sg, linesPerMmKey, s.linesPerMm);
    s.overscan = number(config, IniSettings::configGroup, QStringLiteral("overscan"), s.overscan);
    s.scanOffset = number(config, IniSettings::configGroup, QStringLiteral("scan_offset"), s.scanOffset);
    const QString firmware = text(QStringLiteral("firmware")).trimmed().toLower();
    if (!firmware.isEmpty())
        s.firmware = firmware;
    s.powerMin = text(QStringLiteral("power_min"));
    s.powerMax = text(QStringLiteral("power_max"));
    return s;
}
