#pragma once

#include <string>

class WorkProgress;

// Turns an SVG drawing into G-code paths: scaled to a width in millimetres, flipped so that
// Y grows upward, ordered to shorten the travel between paths, flattened into straight
// moves, one block per path with the tool switched on and off around it. Numbers are written
// with "." whatever the C library's locale.
namespace SvgPathEmitter {

struct Settings
{
    int printMode = 0; // 0 laser, anything else spindle
    float travelSpeed = 2000.0f;
    float feedSpeed = 500.0f;
    float printZ = 1.0f;
    float travelZ = 4.0f;
    int gcodeWidth = 100;
    float xOffset = 0;
    float yOffset = 0;
    std::string laserText; // written verbatim after each travel move in laser mode
    // The machine's own switch-off command, without line end; empty means "M107". Written
    // wherever a block switches the tool off, followed by "M107" when it differs.
    std::string offText;
    // The spindle's switch-on command, without line end; empty means "M106 S255".
    std::string spindleOnText;
    unsigned seed = 0; // of the path reordering; 0 takes it from the clock
};

// Result of convert when the drawing holds nothing to burn.
constexpr int noShapes = -2;

// Converts input (an SVG file) into output (G-code). Returns 0 on success, -1 when a file
// cannot be opened or the drawing has no usable width, and noShapes when it has no path with
// a segment (an empty or unreadable drawing); nothing is written then. Progress goes to stdout,
// and to progress when one is given; when progress asks to stop, returns 1 and leaves output as
// it was.
int convert(const Settings& settings, const char* input, const char* output, WorkProgress* progress = nullptr);

} // namespace SvgPathEmitter
