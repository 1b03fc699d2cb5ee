/*
 * Each slot forwards one value to the process-wide emitter settings. SvgToGcode reads the x and y
 * offsets from the config file again before every conversion, so an edited offset takes effect on
 * the next conversion.
 */
#include "Svg2GcodeP.h"

#include "IniSettings.h"
#include "SharedEmitterSettings.h"

#include <QFile>

Svg2GcodeP::Svg2GcodeP(QWidget* parent) : QWidget(parent) {}

void Svg2GcodeP::SvgToGcode(QString inputfile, QString outfile)
{
    const double x =
        IniSettings::read(IniSettings::configFile, IniSettings::configGroup, "xoffset").toDouble();
    const double y =
        IniSettings::read(IniSettings::configFile, IniSettings::configGroup, "yoffset").toDouble();
    SvgPathEmitter::setOffset(float(x), float(y));
    // File names in the system's own encoding, so every name the user can type works.
    SvgPathEmitter::convert(QFile::encodeName(inputfile).constData(), QFile::encodeName(outfile).constData(),
                            1);
}

void Svg2GcodeP::SetLaser(QString p)
{
    // Characters that Latin-1 cannot hold become '?' in toLatin1; the rest are passed on byte for
    // byte.
    const QByteArray latin1 = p.toLatin1();
    SvgPathEmitter::setLaserText(std::string(latin1.constData(), size_t(latin1.size())));
}

void Svg2GcodeP::SetToolOff(QString command)
{
    SvgPathEmitter::setOffText(command.toLatin1().toStdString());
}

void Svg2GcodeP::SetSpindleOn(QString command)
{
    SvgPathEmitter::setSpindleOnText(command.toLatin1().toStdString());
}

void Svg2GcodeP::SetgGcodeWidth(int w)
{
    SvgPathEmitter::setGcodeWidth(w);
}

void Svg2GcodeP::SetPrintMode(int mode)
{
    SvgPathEmitter::setPrintMode(mode);
}

void Svg2GcodeP::SetTravelSpeed(int travel_speed)
{
    SvgPathEmitter::setTravelSpeed(travel_speed);
}

void Svg2GcodeP::SetFeedSpeed(int feed_speed)
{
    SvgPathEmitter::setFeedSpeed(feed_speed);
}

void Svg2GcodeP::SetPrintZValue(float z)
{
    SvgPathEmitter::setPrintZ(z);
}

void Svg2GcodeP::SetTravelZValue(float z)
{
    SvgPathEmitter::setTravelZ(z);
}
