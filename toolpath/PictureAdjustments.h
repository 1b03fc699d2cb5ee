#pragma once

#include "GreyPlane.h"

#include <QString>

#include <array>
#include <cstdint>

// Brightness, contrast, gamma and invert, applied to the grey levels before a picture is
// thresholded, dithered or burned with power. The defaults change nothing.
struct PictureAdjustments
{
    static constexpr int minBrightness = -100, maxBrightness = 100;
    static constexpr int minContrast = -100, maxContrast = 100;
    static constexpr double minGamma = 0.2, maxGamma = 5.0;

    int brightness = 0; // -100..100: adds up to a full white or black
    int contrast = 0;   // -100..100: the slope around mid grey, from 1/32 to 32
    double gamma = 1.0; // 0.2..5.0: above 1 lightens the mid tones
    bool invert = false;

    bool isIdentity() const { return brightness == 0 && contrast == 0 && gamma == 1.0 && !invert; }

    // Empty when every value lies within its range, else a sentence naming the first that
    // does not, for the user to change.
    QString problem() const;

    // The same adjustments with every value brought into its range; a gamma that is not a
    // number becomes 1.
    PictureAdjustments clamped() const;

    // What each grey level becomes, after clamping. Invert comes first, so brightness always
    // lightens what the preview shows.
    std::array<std::uint8_t, 256> table() const;

    void apply(GreyPlane& plane) const;
};
