/*
 * Checks the stored machine profile and speeds, and shows the first problem in a dialog. It then
 * writes raster burning G-code for a picture through RasterGcodeWriter into an AtomicOutput,
 * committed only after the write succeeds. The grayscale slot hands the picture to RasterImage's
 * error diffusion.
 */
#include "Bitmap2Gcode.h"

#include "AtomicOutput.h"
#include "IniSettings.h"
#include "MachineProfile.h"
#include "RasterGcodeWriter.h"
#include "RasterImage.h"
#include "SettingsCheck.h"
#include "UserPrompt.h"

Bitmap2Gcode::Bitmap2Gcode(QWidget* parent) : QWidget(parent) {}

void Bitmap2Gcode::ExportBlackPix(QImage src, QString savefile, double scale)
{
    // The machine and the speeds of the stored settings, each checked before anything is written.
    RasterGcodeSettings settings;
    QString problem;
    settings.machine = MachineProfile::fromSettings(&IniSettings::configText, &problem);
    double burn = 0, travel = 0;
    // Each check runs only when the checks before it found nothing, so the dialog shows only the
    // first problem.
    if (problem.isEmpty())
        problem = SettingsCheck::speed(QStringLiteral("crue_speed"),
                                       IniSettings::configText(QStringLiteral("crue_speed")), &burn);
    if (problem.isEmpty())
        problem = SettingsCheck::speed(QStringLiteral("travel_speed"),
                                       IniSettings::configText(QStringLiteral("travel_speed")), &travel);
    if (!problem.isEmpty()) {
        UserPrompt::critical(nullptr, tr("提示"), problem);
        return;
    }
    // This export always burns with a laser, whatever kind the stored profile names.
    settings.machine.kind = MachineProfile::Kind::Laser;
    // Speeds are decimals: 20.5 mm/s is 1230 mm/min.
    settings.burnFeed = burn * 60;
    settings.travelFeed = travel * 60;

    AtomicOutput out(savefile);
    if (!out.open()) {
        UserPrompt::critical(nullptr, tr("提示"), tr("无法创建文件"));
        return;
    }

    // Format strings for the writer, filled by position (%1, %2); they go through tr like the
    // dialog texts.
    RasterGcodeWriter::Templates templates;
    templates.feedZ = tr("G0 Z%1 F3000\n");
    templates.travelTo = tr("G0 X%1 Y%2 \n");
    templates.burnFeed = tr("G1 F%1 \n");
    templates.burnStart = tr("G1 X%1 Y%2  \n");
    templates.burnTo = tr("G1 X%1 Y%2 \n");
    templates.travelFeed = tr("G0 F%1 \n");

    laserOn = false;
    const RasterGcodeWriter writer(settings, templates);
    // A failed write and a failed commit both report the file name together with the output's
    // error text.
    if (!writer.write(src, scale, originX, originY, out.device()) || !out.commit())
        UserPrompt::critical(nullptr, tr("提示"), tr("Can't write %1: %2").arg(savefile, out.errorString()));
    // Every body ends with the beam off.
    laserOn = false;
}

QImage Bitmap2Gcode::GrayScalePicture(QImage src)
{
    return RasterImage::errorDiffused(src);
}
