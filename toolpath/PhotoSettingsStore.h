#pragma once

#include "PhotoBurn.h"

// Where the photo settings live: the preparation window's choices (adjustments, dithering
// kind, threshold, lines per mm) in "Slice.ini", group "Slice"; the machine's raster
// settings (overscan, scan offset, power limits, firmware) in "Config.ini", group "Zupeta".
// A key that is absent reads as its default; text that is not a number counts as 0.
namespace PhotoSettingsStore {

enum class FirmwareChoice
{
    Automatic, // the connected machine's, Marlin when none is known
    Marlin,
    Grbl
};

// The stored "firmware" key ("auto", "marlin" or "grbl"; anything else is automatic).
FirmwareChoice storedFirmware();
PowerRasterSettings::Firmware resolved(FirmwareChoice choice, PowerRasterSettings::Firmware detected);

PictureAdjustments storedAdjustments();
void storeAdjustments(const PictureAdjustments& adjustments);

Dithering::Kind storedKind();
void storeKind(Dithering::Kind kind);

double storedLinesPerMm();
void storeLinesPerMm(double linesPerMm);

int storedThreshold();

// Everything for a job of the given style, read from both files. The machine words come
// from the "laser_on", "laser_off", "cnc_feed_z", "crue_speed" and "travel_speed" keys as
// the run raster has always read them.
PhotoBurnSettings stored(PhotoBurnSettings::Style style,
                         PowerRasterSettings::Firmware detected = PowerRasterSettings::Firmware::Marlin);

} // namespace PhotoSettingsStore
