#pragma once

#include "MachineProfile.h"

#include <QTransform>

class WorkProgress;

// Turns an SVG drawing into G-code paths: scaled to a width in millimetres, flipped so that
// Y grows upward, ordered to shorten the travel between paths, flattened into straight
// moves, one block per path. The tool is switched as the machine profile says: a spindle, and a
// Marlin laser, are switched on and off around every path (the off-command(s) of the profile,
// the dwell in its unit); a GRBL laser is switched on once at power 0, burns with the power as S
// on every move and travels at S0, and the off-command ends the body. Numbers go through
// GcodeNumber: millimetres to a thousandth, feeds to a tenth.
namespace SvgPathEmitter {

struct Settings
{
    // The machine: its kind (laser or spindle), its firmware, the commands that switch the tool
    // and the laser's power.
    MachineProfile machine;
    float travelSpeed = 2000.0f; // mm/min
    float feedSpeed = 500.0f;    // mm/min
    float printZ = 1.0f;
    float travelZ = 4.0f;
    double gcodeWidth = 100; // mm the drawing's paths span across
    float xOffset = 0;
    float yOffset = 0;
    unsigned seed = 0; // of the path reordering; 0 takes it from the clock
    // Turns or mirrors the drawing (in its own y-down units) before it is scaled and placed;
    // only the linear part counts, since the paths are then placed by their bounds.
    QTransform orientation;
    // Scales and places the drawing's own extent (its width and height), as a bed shows it,
    // rather than the bounds of its paths.
    bool placeExtent = false;
};

// Results of convert when the drawing holds nothing to burn, and when output cannot be written.
constexpr int noShapes = -2;
constexpr int cannotWrite = -3;

// Converts input (an SVG file) into output (G-code), which is replaced only by a complete file.
// Returns 0 on success, -1 when input cannot be opened or the drawing has no usable width,
// noShapes when it has no path with a segment (an empty or unreadable drawing) and cannotWrite
// when output cannot be written; nothing is written then. Progress goes to progress when one is given; when
// it asks to stop, returns 1 and leaves output as it was.
int convert(const Settings& settings, const char* input, const char* output, WorkProgress* progress = nullptr);

} // namespace SvgPathEmitter
