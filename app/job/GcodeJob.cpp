#include "GcodeJob.h"

#include "WorkProgress.h"

#include "AtomicOutput.h"
#include "PictureLoader.h"
#include "PreparedPicture.h"
#include "PrintFile.h"
#include "SettingsCheck.h"
#include "SvgPathEmitter.h"
#include "TracedDrawing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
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
    double width = 0, burnSpeed = 0, travelSpeed = 0, feedZ = 0, travelZ = 0;
};

QString readNumbers(const GcodeJob::Fields& f, Numbers* n)
{
    using SettingsCheck::Sign;
    const JobSettings& s = f.settings;
    QString error = SettingsCheck::speed(QStringLiteral("crue_speed"), s.burnSpeed, &n->burnSpeed);
    if (error.isEmpty())
        error = SettingsCheck::speed(QStringLiteral("travel_speed"), s.travelSpeed, &n->travelSpeed);
    if (error.isEmpty())
        error = SettingsCheck::length(QStringLiteral("width"), f.width, Sign::Positive, &n->width);
    if (error.isEmpty())
        error = SettingsCheck::length(QStringLiteral("cnc_feed_z"), s.feedZ, Sign::Any, &n->feedZ);
    if (error.isEmpty())
        error = SettingsCheck::length(QStringLiteral("cnc_travel_z"), s.travelZ, Sign::Any, &n->travelZ);
    double ignored = 0;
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
    file.open(QIODevice::ReadWrite);
}

// The off-command of the machine kind; a machine without one of its own gets "M107".
QString offCommand(const QString& configured)
{
    return configured.isEmpty() ? QStringLiteral("M107") : configured;
}

bool writeRasterBody(const QDir& work, const GcodeJob::Fields& fields, const Numbers& n, const QString& body,
                     const QString& out, QString* errorText, QString* noticeText, WorkProgress* progress)
{
    const QString path = fields.sourcePicture.isEmpty() ? work.filePath(QStringLiteral("black_white.jpg"))
                                                        : fields.sourcePicture;
    QString problem;
    const QImage source = PreparedPicture::loadSource(path, fields.settings.maxPictureMegapixels, &problem);
    if (source.isNull()) {
        *errorText = tr("Cannot make the raster body: %1")
                         .arg(problem.isEmpty() ? tr("cannot decode %1").arg(path) : problem);
        return false;
    }
    qDebug() << "the burn width is:" << n.width;
    const PhotoBurn::Outcome outcome =
        PhotoBurn::writeBody(source, n.width, fields.offset, GcodeJob::photoSettings(fields), out, progress);
    if (outcome.cancelled)
        return false;
    if (!outcome.ok()) {
        *errorText = QString(outcome.error).replace(out, body); // the body is known by its own name
        return false;
    }
    if (noticeText)
        *noticeText = outcome.notice;
    return true;
}

bool writeVectorBody(const QDir& work, const GcodeJob::Fields& fields, const Numbers& n, const QString& body,
                     const QString& out, QString* errorText, WorkProgress* progress)
{
    const JobSettings& machine = fields.settings;
    // A picture placed for a raster route has no outlines yet, or older ones: the body is
    // made from the picture that is placed now.
    const QFileInfo picture(work.filePath(QStringLiteral("black_white.jpg")));
    const QFileInfo drawing(work.filePath(QStringLiteral("black_white.svg")));
    if (picture.exists() && (!drawing.exists() || drawing.lastModified() < picture.lastModified()) &&
        !GcodeJob::traceFinishedPicture(work, errorText, machine.maxPictureMegapixels, progress))
        return false;

    const bool cnc = fields.route == GcodeJob::Route::Cnc;
    SvgPathEmitter::Settings settings;
    settings.gcodeWidth = int(n.width); // whole millimetres
    qDebug() << "Now the width is:" << settings.gcodeWidth;
    settings.feedSpeed = float(n.burnSpeed * 60);
    settings.printMode = cnc ? 1 : 0;
    settings.travelSpeed = float(n.travelSpeed * 60);
    const QByteArray laser = (machine.laserOn + QLatin1Char('\n')).toLatin1();
    settings.laserText = std::string(laser.constData(), size_t(laser.size()));
    settings.offText = (cnc ? machine.cncOff : machine.laserOff).toLatin1().toStdString();
    settings.spindleOnText = machine.cncOn.toLatin1().toStdString();
    settings.printZ = float(n.feedZ);
    settings.travelZ = float(n.travelZ);
    settings.xOffset = float(fields.offset.x());
    settings.yOffset = float(fields.offset.y());
    settings.seed = fields.seed;
    const int result = SvgPathEmitter::convert(settings, QFile::encodeName(drawing.filePath()).constData(),
                                               QFile::encodeName(out).constData(), progress);
    if (result == 0)
        return true;
    if (result > 0) // stopped on request
        return false;
    if (result == SvgPathEmitter::noShapes)
        *errorText = tr("no shapes in %1").arg(drawing.filePath());
    else if (!drawing.exists())
        *errorText = tr("Cannot make the outline body: %1 is missing").arg(drawing.filePath());
    else
        *errorText = tr("Cannot turn %1 into G-code for %2: the drawing cannot be read or has no width")
                         .arg(drawing.filePath(), body);
    return false;
}

} // namespace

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
    const JobSettings& s = fields.settings;
    const struct
    {
        const char* key;
        const QString& text;
    } commands[] = {
        {"laser_on", s.laserOn}, {"laser_off", s.laserOff}, {"cnc_on", s.cncOn}, {"cnc_off", s.cncOff}};
    for (const auto& c : commands) {
        const QString error = SettingsCheck::command(QLatin1String(c.key), c.text);
        if (!error.isEmpty())
            return error;
    }
    Numbers n;
    QString error = readNumbers(fields, &n);
    // Outlines are scaled to whole millimetres.
    if (error.isEmpty() && !isRaster(fields.route) && n.width < 1)
        error = tr("The setting width must be at least 1 mm for outlines, not \"%1\".").arg(fields.width);
    return error;
}

bool GcodeJob::traceFinishedPicture(const QDir& work, QString* errorText, double maxPictureMegapixels,
                                    WorkProgress* progress)
{
    const PictureLoader::Result picture =
        PictureLoader::load(work.filePath(QStringLiteral("black_white.jpg")), maxPictureMegapixels);
    if (!picture.ok()) {
        *errorText = tr("Cannot trace the picture: %1").arg(picture.error);
        return false;
    }
    TracedDrawing drawing;
    if (!drawing.trace(picture.image, progress))
        return false;
    const QString svg = work.filePath(QStringLiteral("black_white.svg"));
    if (drawing.save(svg, errorText, progress))
        return true;
    // A drawing that could not be written must not leave an older one to be loaded instead.
    if (!WorkProgress::cancelled(progress))
        QFile::remove(svg);
    return false;
}

PhotoBurnSettings GcodeJob::photoSettings(const Fields& fields)
{
    const JobSettings& machine = fields.settings;
    const auto style = fields.route == Route::LaserPower ? PhotoBurnSettings::Style::Power
                                                         : PhotoBurnSettings::Style::Dithered;
    PhotoBurnSettings s = PhotoBurnSettings::fromStored(machine.photo, style, fields.detectedFirmware);
    if (fields.sourcePicture.isEmpty()) {
        // The finished picture is prepared already: burn its dark pixels as they are.
        s.adjustments = PictureAdjustments();
        s.kind = Dithering::Kind::Threshold;
        s.threshold = 127;
    } else if (fields.route == Route::LaserBlackWhite) {
        s.kind = Dithering::Kind::Threshold;
    }
    s.runs.laserOnLine = (machine.laserOn + QLatin1Char('\n')).toUtf8();
    s.runs.laserOffLine = (offCommand(machine.laserOff) + QLatin1Char('\n')).toUtf8();
    s.runs.feedZ = machine.feedZ.toDouble();
    // Speeds are decimals: 20.5 mm/s is 1230 mm/min. check() refused what is no speed.
    s.runs.travelFeed = machine.travelSpeed.toDouble() * 60;
    s.runs.burnFeed = machine.burnSpeed.toDouble() * 60;
    s.power.laserOffLine = s.runs.laserOffLine;
    s.power.feedZ = s.runs.feedZ;
    s.power.travelFeed = qRound64(s.runs.travelFeed);
    s.power.burnFeed = qRound64(s.runs.burnFeed);
    return s;
}

PhotoBurnSettings GcodeJob::preparation(const Fields& fields)
{
    const auto style = fields.route == Route::LaserPower ? PhotoBurnSettings::Style::Power
                                                         : PhotoBurnSettings::Style::Dithered;
    PhotoBurnSettings s =
        PhotoBurnSettings::fromStored(fields.settings.photo, style, fields.detectedFirmware);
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
    const QString body = work.filePath(QStringLiteral("local.gcode"));
    // Whatever happens below, no body of an earlier job stays behind.
    QFile::remove(body);
    *errorText = check(fields);
    if (!errorText->isEmpty())
        return false;
    Numbers n;
    readNumbers(fields, &n);

    AtomicOutput out(body);
    if (!out.open(errorText))
        return false;
    const bool made = isRaster(fields.route)
                          ? writeRasterBody(work, fields, n, body, out.temporaryPath(), errorText, noticeText, progress)
                          : writeVectorBody(work, fields, n, body, out.temporaryPath(), errorText, progress);
    return made && out.commit(errorText);
}

bool GcodeJob::make(const QDir& work, const QString& outfile, const Fields& fields, QString* errorText,
                    const QStringList& inputs, QString* noticeText, WorkProgress* progress)
{
    QString ignored;
    if (!errorText)
        errorText = &ignored;
    const QString header = work.filePath(QStringLiteral("start.gm"));
    const QString footer = work.filePath(QStringLiteral("end.gm"));
    const QString body = work.filePath(QStringLiteral("local.gcode"));
    const QString target = work.filePath(outfile);
    const QStringList workFiles{header, footer, body, work.filePath(QStringLiteral("black_white.jpg")),
                                work.filePath(QStringLiteral("black_white.svg"))};
    // Checked before anything is written, so no half-made job replaces a good one.
    *errorText = check(fields);
    if (errorText->isEmpty())
        *errorText = AtomicOutput::sameFileError(target, workFiles + inputs);
    if (!errorText->isEmpty())
        return false;
    touch(header);
    touch(footer);
    if (!writeBody(work, fields, errorText, noticeText, progress))
        return false;
    AtomicOutput out(target);
    if (!out.open(errorText))
        return false;
    if (!PrintFile::assemble(header, body, footer, out.temporaryPath(), errorText, progress)) {
        errorText->replace(out.temporaryPath(), target); // the user knows the file by its own name
        return false;
    }
    return out.commit(errorText);
}
