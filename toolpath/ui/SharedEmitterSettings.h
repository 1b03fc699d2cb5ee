#pragma once

#include "SvgPathEmitter.h"

#include <string>

// The converter front's settings: one set per process, shared by every Svg2GcodeP, so a
// converter created later starts with what an earlier one set. The emitter itself keeps none.
namespace SvgPathEmitter {

const Settings& settings();
// The machine the paths are written for; the setters below change parts of it.
void setMachine(const MachineProfile& machine);
// 0 a laser, anything else a spindle.
void setPrintMode(int mode);
void setTravelSpeed(int speed);
void setFeedSpeed(int speed);
void setPrintZ(float z);
void setTravelZ(float z);
void setGcodeWidth(int width);
void setOffset(float x, float y);
// The laser's on-command (a line end after it is dropped); empty takes the firmware's default.
void setLaserText(const std::string& text);
// The off-command of both machine kinds; empty takes the firmware's default.
void setOffText(const std::string& text);
// The spindle's on-command; empty takes the firmware's default.
void setSpindleOnText(const std::string& text);
void resetSettings();

// 0 seeds the path reordering from the clock; tests fix it to get a repeatable order.
void setFixedSeed(unsigned seed);

// Converts with the shared settings. curveFlag is accepted and ignored: only cubic segments
// are written.
int convert(const char* input, const char* output, int curveFlag);

} // namespace SvgPathEmitter
