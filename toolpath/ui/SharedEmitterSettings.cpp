/*
 * Keeps one Settings value for the whole process. Each setter overwrites part of it, and convert
 * hands the whole value to the emitter's own overload. The command setters trim their text, so
 * surrounding spaces and a trailing line end never reach the machine.
 */
#include "SharedEmitterSettings.h"

namespace SvgPathEmitter {
namespace {

Settings shared;

// A command as the machine takes it: one line, without its line end.
QString command(const std::string& text)
{
    // Each byte becomes one Latin-1 character, and trimmed() removes surrounding whitespace,
    // including a trailing \r\n.
    return QString::fromLatin1(text.data(), int(text.size())).trimmed();
}

} // namespace

const Settings& settings()
{
    return shared;
}
void setMachine(const MachineProfile& machine)
{
    shared.machine = machine;
}
void setPrintMode(int mode)
{
    // 0 selects the laser; any other value, such as 2, selects the spindle.
    shared.machine.kind = mode == 0 ? MachineProfile::Kind::Laser : MachineProfile::Kind::Cnc;
}
void setTravelSpeed(int speed)
{
    shared.travelSpeed = float(speed);
}
void setFeedSpeed(int speed)
{
    shared.feedSpeed = float(speed);
}
void setPrintZ(float z)
{
    shared.printZ = z;
}
void setTravelZ(float z)
{
    shared.travelZ = z;
}
void setGcodeWidth(int width)
{
    shared.gcodeWidth = width;
}
void setOffset(float x, float y)
{
    shared.xOffset = x;
    shared.yOffset = y;
}
void setLaserText(const std::string& text)
{
    shared.machine.laserOnSetting = command(text);
}
void setOffText(const std::string& text)
{
    // A single text sets both off-commands, so the laser and the spindle cannot be given different
    // ones through this setter.
    shared.machine.laserOffSetting = shared.machine.cncOffSetting = command(text);
}
void setSpindleOnText(const std::string& text)
{
    shared.machine.cncOnSetting = command(text);
}
void resetSettings()
{
    shared = Settings();
}
void setFixedSeed(unsigned seed)
{
    shared.seed = seed;
}

int convert(const char* input, const char* output, int /*curveFlag*/)
{
    return convert(shared, input, output);
}

} // namespace SvgPathEmitter
