/*
 * Reads the photo-preparation values from the slice settings file in the given work folder, one
 * key at a time. Each field starts from the struct's default, so an absent key keeps it.
 */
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
    PhotoSettings s;
    // A number key: its default when absent, 0 when it holds text that is no number.
    auto number = [&slice](const QString& key, double fallback) {
        const QVariant v = IniSettings::read(slice, IniSettings::sliceGroup, key);
        return v.isValid() ? v.toString().toDouble() : fallback;
    };
    // int() truncates toward zero: a stored "127.9" gives threshold 127.
    s.threshold = int(number(thresholdKey, s.threshold));
    s.brightness = int(number(brightnessKey, 0));
    s.contrast = int(number(contrastKey, 0));
    s.gamma = number(gammaKey, 1.0);
    s.invert = IniSettings::read(slice, IniSettings::sliceGroup, invertKey, false).toBool();
    const QString dither = IniSettings::read(slice, IniSettings::sliceGroup, ditherKey).toString();
    // An absent or empty dither keeps the default "error-diffusion".
    if (!dither.isEmpty())
        s.dither = dither;
    s.linesPerMm = number(linesPerMmKey, s.linesPerMm);
    return s;
}
