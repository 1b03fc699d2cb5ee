#include "Bitmap2Gcode.h"

#include "PhotoSettingsStore.h"
#include "RasterGcodeWriter.h"
#include "RasterImage.h"
#include "UserPrompt.h"

#include <QFile>

Bitmap2Gcode::Bitmap2Gcode(QWidget* parent) : QWidget(parent) {}

void Bitmap2Gcode::ExportBlackPix(QImage src, QString savefile, double scale)
{
    QFile out(savefile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        UserPrompt::critical(nullptr, tr("提示"), tr("无法创建文件"));
        return;
    }

    // The machine words, with the overscan and scan offset every raster line gets.
    const RasterGcodeSettings settings = PhotoSettingsStore::stored(PhotoBurnSettings::Style::Dithered).runs;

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
