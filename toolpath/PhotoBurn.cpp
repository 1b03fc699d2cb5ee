#include "PhotoBurn.h"

#include "StagedFile.h"
#include "WorkProgress.h"

#include "AreaResampler.h"

#include <QCoreApplication>
#include <QFile>

QString PhotoBurnSettings::problem() const
{
    const QString adjusted = adjustments.problem();
    if (!adjusted.isEmpty())
        return adjusted;
    if (style == Style::Power)
        return power.problem();
    return QString();
}

PhotoBurnSettings PhotoBurnSettings::fromStored(const PhotoSettings& stored, Style style,
                                                Firmware detected)
{
    PhotoBurnSettings s;
    s.style = style;
    s.adjustments.brightness = stored.brightness;
    s.adjustments.contrast = stored.contrast;
    s.adjustments.gamma = stored.gamma;
    s.adjustments.invert = stored.invert;
    Dithering::fromKey(stored.dither, &s.kind);
    s.threshold = stored.threshold;
    s.linesPerMm = stored.linesPerMm;
    s.runs.overscan = stored.overscan;
    s.runs.scanOffset = stored.scanOffset;
    s.power.overscan = stored.overscan;
    s.power.scanOffset = stored.scanOffset;
    if (stored.firmware == QLatin1String("grbl"))
        s.power.firmware = Firmware::Grbl;
    else if (stored.firmware == QLatin1String("marlin"))
        s.power.firmware = Firmware::Marlin;
    else
        s.power.firmware = detected;
    s.power.powerMin = stored.powerMin.isEmpty() ? 0 : stored.powerMin.toInt();
    s.power.powerMax = stored.powerMax.isEmpty() ? PowerRasterSettings::defaultPowerMax(s.power.firmware)
                                                 : stored.powerMax.toInt();
    return s;
}

namespace PhotoBurn {

GreyPlane prepared(const QImage& source, const PhotoBurnSettings& settings, QSize size)
{
    GreyPlane plane = size.isEmpty() || size == source.size() ? GreyPlane::fromPicture(source)
                                                              : AreaResampler::resampled(source, size);
    settings.adjustments.apply(plane);
    if (settings.style == PhotoBurnSettings::Style::Dithered)
        Dithering::apply(plane, settings.kind, settings.threshold);
    return plane;
}

Outcome writeBody(const QImage& source, double widthMm, QPointF origin, const PhotoBurnSettings& settings,
                  const QString& file, WorkProgress* progress)
{
    Outcome outcome;
    outcome.error = settings.problem();
    if (source.isNull() && outcome.error.isEmpty())
        outcome.error = QCoreApplication::translate("PhotoBurn", "There is no picture to burn.");
    const BurnResolution resolution = BurnResolution::forJob(source.size(), widthMm, settings.linesPerMm);
    if (outcome.error.isEmpty())
        outcome.error = resolution.error;
    if (!outcome.ok())
        return outcome;
    outcome.notice = resolution.notice;
    outcome.burned = resolution.size;

    StagedFile out(file);
    if (!out.open()) {
        outcome.error =
            QCoreApplication::translate("PhotoBurn", "Can't write %1: %2").arg(file, out.errorString());
        return outcome;
    }
    const GreyPlane plane = prepared(source, settings, resolution.size);
    const double scale = resolution.scale(widthMm);
    bool written;
    if (settings.style == PhotoBurnSettings::Style::Power) {
        written = PowerRasterWriter(settings.power).write(plane, scale, origin.x(), origin.y(), out.device());
    } else {
        const RasterGcodeWriter writer(settings.runs, RasterGcodeWriter::Templates());
        written = writer.write(plane.toPicture(), scale, origin.x(), origin.y(), out.device(), progress);
    }
    if (WorkProgress::cancelled(progress)) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!written || !out.commit())
        outcome.error =
            QCoreApplication::translate("PhotoBurn", "Can't write %1: %2").arg(file, out.errorString());
    return outcome;
}

} // namespace PhotoBurn
