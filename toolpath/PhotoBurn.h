#pragma once

#include "BurnResolution.h"
#include "Dithering.h"
#include "GreyPlane.h"
#include "PictureAdjustments.h"
#include "PowerRasterWriter.h"
#include "RasterGcodeWriter.h"

#include "PhotoSettings.h"

#include <QImage>
#include <QPointF>
#include <QString>

// Everything a photo is burned with: how it is prepared, at what resolution, on which machine
// and at what speeds.
struct PhotoBurnSettings
{
    enum class Style
    {
        Dithered, // black and white by the chosen kind, burned as runs
        Power     // grey, burned with the laser's power per pixel
    };

    Style style = Style::Dithered;
    PictureAdjustments adjustments;
    Dithering::Kind kind = Dithering::Kind::ErrorDiffusion;
    int threshold = 127; // for Dithering::Kind::Threshold
    double linesPerMm = BurnResolution::defaultLinesPerMm;
    // The machine the body is written for: firmware, the laser's commands and power range,
    // overscan, scan offset, the Z of the first line and the bed.
    MachineProfile machine;
    double travelFeed = 0; // mm/min
    double burnFeed = 0;   // mm/min

    // The first thing the user must change before this can be burned, or empty.
    QString problem() const;

    // The stored choices for a style (adjustments, kind, threshold, lines per mm) on machine. An
    // unknown kind is the error diffusion. The speeds are left to the caller.
    static PhotoBurnSettings fromStored(const PhotoSettings& stored, Style style,
                                        const MachineProfile& machine = MachineProfile());

    RasterGcodeSettings runs() const { return {machine, travelFeed, burnFeed}; }
    PowerRasterSettings power() const { return {machine, travelFeed, burnFeed}; }
};

// A photo prepared and burned: resampled to the burn resolution, adjusted, dithered (unless
// burned with power) and written as a G-code body. Widget-free; errors come back as text.
class WorkProgress;

namespace PhotoBurn {

// The picture as the settings make it, at the size given (the source's own when empty):
// adjusted, and dithered for the dithered style. Pictures with alpha are laid over white.
GreyPlane prepared(const QImage& source, const PhotoBurnSettings& settings, QSize size = QSize());

struct Outcome
{
    QString error;  // nothing was written; a sentence for the user
    QString notice; // written, but the user should know (lines per mm capped, overscan shortened)
    QSize burned;   // pixels burned across and down
    bool cancelled = false; // stopped on request; nothing written, no error
    bool ok() const { return error.isEmpty(); }
};

// Writes the body for source burned widthMm wide with its lower-left corner at origin (mm)
// into file, which keeps what it held unless the whole body was written. progress, when given,
// hears the rows and can stop the work.
Outcome writeBody(const QImage& source, double widthMm, QPointF origin, const PhotoBurnSettings& settings,
                  const QString& file, WorkProgress* progress = nullptr);

} // namespace PhotoBurn
