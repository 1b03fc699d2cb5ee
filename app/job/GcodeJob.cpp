/*
 * Turns one set of job fields into G-code. check() validates the machine's on and off commands and
 * the speed, width and offset settings. writeBody() removes any old body and checks again. It then
 * either burns a picture as a raster through PhotoBurn or converts a drawing's paths through
 * SvgPathEmitter, first tracing the picture into a drawing when needed. make() writes a body and
 * joins it with the header and footer blocks into the target through PrintFile::assemble.
 * machineFor, preparation and photoSettings derive the machine kind and picture settings from the
 * fields.
 */
#include "GcodeJob.h"

#include "ItemPlacement.h"
#include "WorkProgress.h"

#include "AtomicOutput.h"
#include "PictureLoader.h"
#include "PreparedPicture.h"
#include "PrintFile.h"
#include "RasterImage.h"
#include "SettingsCheck.h"
#include "SvgPathEmitter.h"
#include "TracedDrawing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cmath>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("GcodeJob", text);
}

// The checked numbers of a job; only read after check() accepted the fields.
struct Numbers
{
    // Filled by readNumbers(); the offsets are checked there but not kept.
    double width = 0, burnSpeed = 0, travelSpeed = 0;
};

QString readNumbers(const GcodeJob::Fields& f, Numbers* n)
{
    using SettingsCheck::Sign;
    const JobSettings& s = f.settings;
    // Stops at the first setting that fails, so the error names only that one.
    QString error = SettingsCheck::speed(QStringLiteral("crue_speed"), s.burnSpeed, &n->burnSpeed);
    if (error.isEmpty())
        error = SettingsCheck::speed(QStringLiteral("travel_speed"), s.travelSpeed, &n->travelSpeed);
    if (error.isEmpty())
        error = SettingsCheck::length(QStringLiteral("width"), f.width, Sign::Positive, &n->width);
    double ignored = 0;
    // The offsets are only range-checked; their parsed values are dropped, and fields.offset is
    // used directly elsewhere.
    if (error.isEmpty())
        error = SettingsCheck::length(QStringLiteral("xoffset"), QString::number(f.offset.x(), 'g', 17),
                                      Sign::Any, &ignored);
    if (error.isEmpty())
        error = SettingsCheck::length(QStringLiteral("yoffset"), QString::number(f.offset.y(), 'g', 17),
                                      Sign::Any, &ignored);
    return error;
}

// Opening for reading and writing creates a missing block empty, as the job always has.
void touch(const QString& name)
{
    QFile file(name);
    // ReadWrite does not truncate, so an existing block keeps its contents.
    file.open(QIODevice::ReadWrite);
}

// The transform of a placement that turns and mirrors a source of extent without scaling it.
QTransform orientation(const GcodeJob::Fields& fields, const QSizeF& extent)
{
    ItemPlacement turn;
    // & 3 keeps the turn in 0..3, so 5 becomes 1. An odd turn swaps width and height, so the
    // placement has the source's own size and the transform does not scale.
    turn.quarterTurns = fields.quarterTurns & 3;
    turn.mirrored = fields.mirrored;
    turn.size = turn.quarterTurns % 2 ? extent.transposed() : extent;
    return turn.transform(extent);
}

bool writeRasterBody(const QDir& work, const GcodeJob::Fields& fields, const Numbers& n, const QString& body,
                     QString* errorText, QString* noticeText, WorkProgress* progress)
{
    // A source picture, when set, is burned directly; otherwise the finished picture in the work
    // folder is used.
    const QString path =
        fields.sourcePicture.isEmpty() ? work.filePath(fields.files.picture) : fields.sourcePicture;
    QString problem;
    QImage source = PreparedPicture::loadSource(path, fields.settings.maxPictureMegapixels, &problem);
    // The picture is turned and mirrored before burning, so PhotoBurn only sees an upright image.
    if (!source.isNull() && (fields.quarterTurns & 3 || fields.mirrored))
        source = source.transformed(orientation(fields, QSizeF(source.size())));
    if (source.isNull()) {
        *errorText = tr("Cannot make the raster body: %1")
                         .arg(problem.isEmpty() ? tr("cannot decode %1").arg(path) : problem);
        return false;
    }
    const PhotoBurn::Outcome outcome =
        PhotoBurn::writeBody(source, n.width, fields.offset, GcodeJob::photoSettings(fields), body, progress);
    // A stop on request returns false without setting errorText.
    if (outcome.cancelled)
        return false;
    if (!outcome.ok()) {
        *errorText = outcome.error;
        return false;
    }
    if (noticeText)
        *noticeText = outcome.notice;
    return true;
}

bool writeVectorBody(const QDir& work, const GcodeJob::Fields& fields, const Numbers& n, const QString& body,
                     QString* errorText, WorkProgress* progress)
{
    const JobSettings& job = fields.settings;
    // A picture placed for a raster route has no outlines yet, or older ones: the body is
    // made from the picture that is placed now.
    const QFileInfo picture(fields.files.picture.isEmpty() ? QString() : work.filePath(fields.files.picture));
    const QFileInfo drawing(work.filePath(fields.files.drawing));
    // The drawing is retraced when it is missing or older than the picture. When the fields name
    // no picture, as for a drawing source, the drawing is used as it stands.
    if (picture.exists() && (!drawing.exists() || drawing.lastModified() < picture.lastModified()) &&
        !GcodeJob::tracePicture(picture.filePath(), drawing.filePath(), errorText, job.maxPictureMegapixels,
                                progress))
        return false;

    SvgPathEmitter::Settings settings;
    settings.machine = GcodeJob::machineFor(fields);
    // A bed item keeps its exact width, while the single job floors it, so 12.7 mm becomes 12 mm.
    settings.gcodeWidth = fields.asBedItem ? n.width : std::floor(n.width); // whole millimetres
    // The paths are placed by their bounds, so only the turn of the transform matters.
    settings.orientation = orientation(fields, QSizeF(1, 1));
    settings.placeExtent = fields.asBedItem;
    // Speeds are held in mm/s and the emitter takes mm/min, hence the factor 60.
    settings.feedSpeed = float(n.burnSpeed * 60);
    settings.travelSpeed = float(n.travelSpeed * 60);
    settings.printZ = float(settings.machine.cutZ);
    settings.travelZ = float(settings.machine.travelZ);
    settings.xOffset = float(fields.offset.x());
    settings.yOffset = float(fields.offset.y());
    settings.seed = fields.seed;
    const int result = SvgPathEmitter::convert(settings, QFile::encodeName(drawing.filePath()).constData(),
                                               QFile::encodeName(body).constData(), progress);
    // 0 is success and any positive result a stop, which leaves errorText empty. Other results map
    // to a message, and an unknown one is blamed on a missing or unreadable drawing.
    if (result == 0)
        return true;
    if (result > 0) // stopped on request
        return false;
    if (result == SvgPathEmitter::noShapes)
        *errorText = tr("no shapes in %1").arg(drawing.filePath());
    else if (result == SvgPathEmitter::cannotWrite)
        *errorText = tr("Cannot write %1").arg(body);
    else if (!drawing.exists())
        *errorText = tr("Cannot make the outline body: %1 is missing").arg(drawing.filePath());
    else
        *errorText = tr("Cannot turn %1 into G-code for %2: the drawing cannot be read or has no width")
                         .arg(drawing.filePath(), body);
    return false;
}

} // namespace

// Not laser wins over every flag; then power beats grey, and grey beats black-and-white. So a
// laser with grey and power set gives LaserPower, and a laser with no flag gives LaserOutline.
GcodeJob::Route GcodeJob::routeFor(bool laser, bool grey, bool blackWhite, bool power)
{
    if (!laser)
        return Route::Cnc;
    if (power)
        return Route::LaserPower;
    if (grey)
        return Route::LaserGrey;
    if (blackWhite)
        return Route::LaserBlackWhite;
    return Route::LaserOutline;
}

QSize GcodeJob::cappedPictureSize(QSize size)
{
    int w = size.width(), h = size.height();
    // Only a side above 999 triggers the cap. The longer side becomes 1000 and the other keeps the
    // ratio, truncated: 3000x1000 gives f 3, w 1000, h 333, and 1200x1200 gives 1000x1000.
    if (h > 999 || w > 999) {
        const double f = double(w) / double(h);
        if (f <= 1.0) {
            h = 1000;
            w = int(f * 1000);
        } else {
            w = 1000;
            h = int(1000 / f);
        }
    }
    return QSize(w, h);
}

QString GcodeJob::check(const Fields& fields)
{
    // The profile was checked as it was read; a command is looked at again, since it is written
    // into the body as it stands.
    const MachineProfile& m = fields.machine;
    // All four commands are checked whatever the route, and the first bad one is returned.
    const struct
    {
        const char* key;
        const QString& text;
    } commands[] = {{"laser_on", m.laserOnSetting},
                    {"laser_off", m.laserOffSetting},
                    {"cnc_on", m.cncOnSetting},
                    {"cnc_off", m.cncOffSetting}};
    for (const auto& c : commands) {
        const QString error = SettingsCheck::command(QLatin1String(c.key), c.text);
        if (!error.isEmpty())
            return error;
    }
    Numbers n;
    QString error = readNumbers(fields, &n);
    // The single job scales outlines to whole millimetres.
    if (error.isEmpty() && !isRaster(fields.route) && !fields.asBedItem && n.width < 1)
        error = tr("The setting width must be at least 1 mm for outlines, not \"%1\".").arg(fields.width);
    return error;
}

bool GcodeJob::traceFinishedPicture(const QDir& work, QString* errorText, double maxPictureMegapixels,
                                    WorkProgress* progress)
{
    const Files files;
    // Uses the names a default-constructed Files holds, taken relative to work.
    return tracePicture(work.filePath(files.picture), work.filePath(files.drawing), errorText,
                        maxPictureMegapixels, progress);
}

bool GcodeJob::tracePicture(const QString& picturePath, const QString& svg, QString* errorText,
                            double maxPictureMegapixels, WorkProgress* progress)
{
    TracedDrawing drawing;
    {
        // The picture is let go of once traced.
        const PictureLoader::Result picture = PictureLoader::load(picturePath, maxPictureMegapixels);
        if (!picture.ok()) {
            *errorText = tr("Cannot trace the picture: %1").arg(picture.error);
            return false;
        }
        if (!drawing.trace(picture.image, progress))
            return false;
    }
    if (drawing.save(svg, errorText, progress))
        return true;
    // A drawing that could not be written must not leave an older one to be loaded instead.
    if (!WorkProgress::cancelled(progress))
        QFile::remove(svg);
    return false;
}

MachineProfile GcodeJob::machineFor(const Fields& fields)
{
    MachineProfile machine = fields.machine;
    // Only the kind is derived from the route; every other machine field passes through unchanged.
    machine.kind = fields.route == Route::Cnc ? MachineProfile::Kind::Cnc : MachineProfile::Kind::Laser;
    return machine;
}

PhotoBurnSettings GcodeJob::photoSettings(const Fields& fields)
{
    PhotoBurnSettings s = preparation(fields);
    if (fields.sourcePicture.isEmpty()) {
        // The finished picture is prepared already: burn its dark pixels as they are.
        s.adjustments = PictureAdjustments();
        s.kind = Dithering::Kind::Threshold;
        s.threshold = RasterImage::darkThreshold;
    }
    // Speeds are decimals: 20.5 mm/s is 1230 mm/min. check() refused what is no speed.
    s.travelFeed = fields.settings.travelSpeed.toDouble() * 60;
    s.burnFeed = fields.settings.burnSpeed.toDouble() * 60;
    return s;
}

PhotoBurnSettings GcodeJob::preparation(const Fields& fields)
{
    // LaserPower maps to the power style and every other route to dithered; only LaserGrey keeps
    // the stored dithering kind.
    const auto style = fields.route == Route::LaserPower ? PhotoBurnSettings::Style::Power
                                                         : PhotoBurnSettings::Style::Dithered;
    PhotoBurnSettings s = PhotoBurnSettings::fromStored(fields.settings.photo, style, machineFor(fields));
    if (fields.route != Route::LaserGrey)
        s.kind = Dithering::Kind::Threshold;
    return s;
}

bool GcodeJob::writeBody(const QDir& work, const Fields& fields, QString* errorText, QString* noticeText,
                         WorkProgress* progress)
{
    QString ignored;
    if (!errorText)
        errorText = &ignored;
    const QString body = work.filePath(fields.files.body);
    // Whatever happens below, no body of an earlier job stays behind.
    QFile::remove(body);
    *errorText = check(fields);
    if (!errorText->isEmpty())
        return false;
    Numbers n;
    // The result is ignored because check() above already accepted these same fields.
    readNumbers(fields, &n);
    // Each writer puts its body in place only when it is complete.
    return isRaster(fields.route) ? writeRasterBody(work, fields, n, body, errorText, noticeText, progress)
                                  : writeVectorBody(work, fields, n, body, errorText, progress);
}

bool GcodeJob::make(const QDir& work, const QString& outfile, const Fields& fields, QString* errorText,
                    const QStringList& inputs, QString* noticeText, WorkProgress* progress)
{
    QString ignored;
    if (!errorText)
        errorText = &ignored;
    const QString header = work.filePath(QStringLiteral("start.gm"));
    const QString footer = work.filePath(QStringLiteral("end.gm"));
    const QString body = work.filePath(fields.files.body);
    const QString target = work.filePath(outfile);
    // Every work file and each caller input is compared with the target, so the output cannot
    // overwrite a file the job reads.
    const QStringList workFiles{header, footer, body, work.filePath(fields.files.picture),
                                work.filePath(fields.files.drawing)};
    // Checked before anything is written, so no half-made job replaces a good one.
    *errorText = check(fields);
    if (errorText->isEmpty())
        *errorText = AtomicOutput::sameFileError(target, workFiles + inputs);
    if (!errorText->isEmpty())
        return false;
    // The blocks are created only after every check passed, so a refused job leaves the work
    // folder as it was.
    touch(header);
    touch(footer);
    // The body is written first, and assembly is skipped when the body fails or is stopped.
    return writeBody(work, fields, errorText, noticeText, progress) &&
           PrintFile::assemble(header, body, footer, target, errorText, progress);
}
