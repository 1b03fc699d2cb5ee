/*
 * Builds the settings a photo is burned with and turns a picture into a G-code body. writeBody
 * checks the settings, the picture and the burn resolution, and opens the output only when all of
 * them pass. It then prepares the grey plane at the resolution's size and hands it to the power
 * writer or the run writer by style. Errors, cancellation and notices come back in the Outcome,
 * and the output is committed only when the writer succeeded and the work was not cancelled.
 */
#include "PhotoBurn.h"

#include "AtomicOutput.h"
#include "WorkProgress.h"

#include "AreaResampler.h"

#include <QCoreApplication>
#include <QFile>

QString PhotoBurnSettings::problem() const
{
    // Adjustments are checked for both styles; the power limits matter only when burning with
    // power.
    const QString adjusted = adjustments.problem();
    if (!adjusted.isEmpty())
        return adjusted;
    if (style == Style::Power)
        return power().problem();
    return QString();
}

PhotoBurnSettings PhotoBurnSettings::fromStored(const PhotoSettings& stored, Style style,
                                                const MachineProfile& machine)
{
    PhotoBurnSettings s;
    s.style = style;
    s.adjustments.brightness = stored.brightness;
    s.adjustments.contrast = stored.contrast;
    s.adjustments.gamma = stored.gamma;
    s.adjustments.invert = stored.invert;
    // The result of fromKey is not looked at; an unknown key is the error diffusion, which kind
    // already holds.
    Dithering::fromKey(stored.dither, &s.kind);
    s.threshold = stored.threshold;
    s.linesPerMm = stored.linesPerMm;
    s.machine = machine;
    return s;
}

namespace PhotoBurn {

GreyPlane prepared(const QImage& source, const PhotoBurnSettings& settings, QSize size)
{
    // The picture is resampled only when a different, non-empty size is asked for; otherwise it is
    // converted as it is.
    GreyPlane plane = size.isEmpty() || size == source.size() ? GreyPlane::fromPicture(source)
                                                              : AreaResampler::resampled(source, size);
    // Adjustments come before dithering, so the threshold and the dither work on the adjusted
    // greys.
    settings.adjustments.apply(plane);
    if (settings.style == PhotoBurnSettings::Style::Dithered)
        Dithering::apply(plane, settings.kind, settings.threshold);
    return plane;
}

Outcome writeBody(const QImage& source, double widthMm, QPointF origin, const PhotoBurnSettings& settings,
                  const QString& file, WorkProgress* progress)
{
    Outcome outcome;
    // Only the first problem found is kept: the settings, then a missing picture, then the
    // resolution.
    outcome.error = settings.problem();
    if (source.isNull() && outcome.error.isEmpty())
        outcome.error = QCoreApplication::translate("PhotoBurn", "There is no picture to burn.");
    // The resolution is worked out even for a null picture; its error is used only when nothing
    // came before it.
    const BurnResolution resolution = BurnResolution::forJob(source.size(), widthMm, settings.linesPerMm);
    if (outcome.error.isEmpty())
        outcome.error = resolution.error;
    if (!outcome.ok())
        return outcome;
    outcome.notice = resolution.notice;
    outcome.burned = resolution.size;

    // The file is opened only after every check passed, so a refused job leaves it untouched.
    AtomicOutput out(file);
    if (!out.open()) {
        outcome.error =
            QCoreApplication::translate("PhotoBurn", "Can't write %1: %2").arg(file, out.errorString());
        return outcome;
    }
    // Prepared only once the file is open, so no work is done for a file that cannot be written.
    const GreyPlane plane = prepared(source, settings, resolution.size);
    const double scale = resolution.scale(widthMm);
    bool written;
    QString shortened;
    if (settings.style == PhotoBurnSettings::Style::Power) {
        written = PowerRasterWriter(settings.power())
                      .write(plane, scale, origin.x(), origin.y(), out.device(), &shortened);
    } else {
        const RasterGcodeWriter writer(settings.runs(), RasterGcodeWriter::Templates());
        // The run writer takes a picture rather than a grey plane, and it is the only writer
        // handed progress.
        written = writer.write(plane.toPicture(), scale, origin.x(), origin.y(), out.device(), progress,
                               &shortened);
    }
    // Returning here skips the commit, so the file keeps what it held and no error is set.
    if (WorkProgress::cancelled(progress)) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!written || !out.commit())
        outcome.error =
            QCoreApplication::translate("PhotoBurn", "Can't write %1: %2").arg(file, out.errorString());
    else if (!shortened.isEmpty())
        outcome.notice += (outcome.notice.isEmpty() ? QString() : QStringLiteral("\n")) + shortened;
    return outcome;
}

} // namespace PhotoBurn
