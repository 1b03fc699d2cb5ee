#include "Bitmap2Gcode.h"

#include "IniSettings.h"
#include "PhotoSettings.h"
#include "RasterGcodeWriter.h"
#include "RasterImage.h"
#include "UserPrompt.h"

#include <QDir>
#include <QFile>

Bitmap2Gcode::Bitmap2Gcode(QWidget* parent) : QWidget(parent) {}

void Bitmap2Gcode::ExportBlackPix(QImage src, QString savefile, double scale)
{
    QFile out(savefile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        UserPrompt::critical(nullptr, tr("提示"), tr("无法创建文件"));
        return;
    }

    using IniSettings::configText;
    RasterGcodeSettings settings;
    settings.laserOnLine = (configText(QStringLiteral("laser_on")) + QLatin1Char('\n')).toUtf8();
    // Without an off-command of the user's the beam would never go off between runs.
    QString laserOff = configText(QStringLiteral("laser_off"));
    if (laserOff.isEmpty())
        laserOff = QStringLiteral("M107");
    settings.laserOffLine = (laserOff + QLatin1Char('\n')).toUtf8();
    settings.feedZ = configText(QStringLiteral("cnc_feed_z")).toDouble();
    // Speeds are read as decimals: 20.5 mm/s is 1230 mm/min. Text that is no number counts as 0.
    settings.travelFeed = configText(QStringLiteral("travel_speed")).toDouble() * 60;
    settings.burnFeed = configText(QStringLiteral("crue_speed")).toDouble() * 60;
    // Every raster line runs on past its ends by the overscan, beam off.
    const PhotoSettings photo = PhotoSettings::read(QDir::current());
    settings.overscan = photo.overscan;
    settings.scanOffset = photo.scanOffset;

    RasterGcodeWriter::Templates templates;
    templates.feedZ = tr("G0 Z%1 F3000\n");
    templates.travelTo = tr("G0 X%1 Y%2 \n");
    templates.burnFeed = tr("G1 F%1 \n");
    templates.burnStart = tr("G1 X%1 Y%2  \n");
    templates.burnTo = tr("G1 X%1 Y%2 \n");
    templates.travelFeed = tr("G0 F%1 \n");

    laserOn = false;
    const RasterGcodeWriter writer(settings, templates);
    if (!writer.write(src, scale, originX, originY, &out))
        UserPrompt::critical(nullptr, tr("提示"), tr("Can't write %1: %2").arg(savefile, out.errorString()));
    // Every run is closed at its row's end, so the beam is off when the body ends.
    laserOn = false;
}

QImage Bitmap2Gcode::GrayScalePicture(QImage src)
{
    return RasterImage::errorDiffused(src);
}
