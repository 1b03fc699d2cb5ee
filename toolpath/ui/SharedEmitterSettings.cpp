#include "SharedEmitterSettings.h"

namespace SvgPathEmitter {
namespace {

Settings shared;

} // namespace

const Settings& settings()
{
    return shared;
}
void setPrintMode(int mode)
{
    shared.printMode = mode;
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
    shared.laserText = text;
}
void setOffText(const std::string& text)
{
    shared.offText = text;
}
void setSpindleOnText(const std::string& text)
{
    shared.spindleOnText = text;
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
