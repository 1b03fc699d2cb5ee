/*
 * Checks, clamps and applies the grey adjustments through a 256-entry table: table() clamps first,
 * maps each level through invert, contrast with brightness, then gamma, and apply() rewrites every
 * pixel through it.
 */
#include "PictureAdjustments.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

QString PictureAdjustments::problem() const
{
    auto tr = [](const char* text) { return QCoreApplication::translate("PictureAdjustments", text); };
    // Checked in order brightness, contrast, gamma; only the first value out of range is named.
    if (brightness < minBrightness || brightness > maxBrightness)
        return tr("Brightness must lie between -100 and 100, not %1.").arg(brightness);
    if (contrast < minContrast || contrast > maxContrast)
        return tr("Contrast must lie between -100 and 100, not %1.").arg(contrast);
    // A gamma that is not a number fails every comparison, so isfinite is tested separately.
    if (!std::isfinite(gamma) || gamma < minGamma || gamma > maxGamma)
        return tr("Gamma must lie between 0.2 and 5.0, not %1.").arg(gamma);
    return QString();
}

PictureAdjustments PictureAdjustments::clamped() const
{
    PictureAdjustments c = *this;
    c.brightness = std::clamp(brightness, minBrightness, maxBrightness);
    c.contrast = std::clamp(contrast, minContrast, maxContrast);
    c.gamma = std::isfinite(gamma) ? std::clamp(gamma, minGamma, maxGamma) : 1.0;
    return c;
}

std::array<std::uint8_t, 256> PictureAdjustments::table() const
{
    const PictureAdjustments c = clamped();
    std::array<std::uint8_t, 256> map{};
    // 32 raised to contrast / 100: 100 gives 32, 0 gives 1, -100 gives 1/32.
    const double slope = std::pow(32.0, c.contrast / 100.0);
    // Brightness 100 adds 255; level 200 with brightness 20 becomes 251.
    const double shift = c.brightness * 2.55;
    const double exponent = 1.0 / c.gamma;
    for (int g = 0; g < 256; ++g) {
        double v = c.invert ? 255 - g : g;
        // Clamped before gamma, so pow never gets a negative base.
        v = std::clamp((v - 127.5) * slope + 127.5 + shift, 0.0, 255.0);
        // Gamma 2 takes mid grey to about 180: 255 * 0.5^0.5.
        v = 255.0 * std::pow(v / 255.0, exponent);
        map[size_t(g)] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
    return map;
}

void PictureAdjustments::apply(GreyPlane& plane) const
{
    // A gamma that is not a number clamps to 1, so it leaves the plane as it is, like the
    // defaults.
    if (clamped().isIdentity())
        return;
    const auto map = table();
    for (std::uint8_t& p : plane.pixels)
        p = map[p];
}
