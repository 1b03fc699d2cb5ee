/*
 * Turns the job's settings fields into a print file. The fields are checked first; then a body is
 * written from the prepared picture, either as raster lines or, for outline routes, by tracing the
 * picture into a drawing whose paths are converted. The body is then framed by the start and end
 * blocks into the output. The steps pass work files to each other under fixed relative names in
 * the current directory, and both the body and the output go through AtomicOutput, so a failed
 * step leaves the earlier file in place.
 */
#include "GcodeJob.h"

#include "AtomicOutput.h"
#include "Bitmap2Svg.h"
#include "IniSettings.h"
#include "PictureLoader.h"
#include "PrintFile.h"
#include "RasterGcodeWriter.h"
#include "SettingsCheck.h"
#include "Svg2GcodeP.h"
#include "SvgPathEmitter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cmath>

namespace {

const QString preparedPicture = QStringLiteral("black_white.jpg");
const QString tracedDrawing = QStringLiteral("black_white.svg");
const QString body = QStringLiteral("local.gcode");

QString tr(const char* text)
{
    return QCoreApplication::translate("GcodeJob", text);
}

// The checked numbers of a job; only read after check() accepted the fields.
struct Numbers
{
    double width = 0, burnSpeed = 0, travelSpeed = 0, feedZ = 0, travelZ = 0;
};

// Checks each field in turn and stops at the first error, so fields after a failed one keep their
// old values in n. The offsets are printed with 17 significant digits so the double survives the
// text round trip; only their validity matters, and the parsed value is dropped.
QString readNumbers(const GcodeJob::Fields& f, Numbers* n)
{
    using SettingsCheck::Sign;
    QString error = SettingsCheck::speed(QStringLiteral("crue_speed"), f.burnSpeed, &n->burnSpeed);
    if (error.isEmpty())
        error = SettingsCheck::speed(QStringLiteral("travel_speed"), f.travelSpeed, &n->travelSpeed);
    if (error.isEmpty())
        error = SettingsCheck::length(QStringLiteral("width"), f.width, Sign::Positive, &n->width);
    if (error.isEmpty())
        error = SettingsCheck::length(QStringLiteral("cnc_feed_z"), f.feedZ, Sign::Any, &n->feedZ);
    if (error.isEmpty())
        error = SettingsCheck::length(QStringLiteral("cnc_travel_z"), f.travelZ, Sign::Any, &n->travelZ);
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
    // The file is closed when it goes out of scope, and read-write opening leaves an existing
    // block's content as it is.
    QFile file(name);
    file.open(QIODevice::ReadWrite);
}

// The off-command of the machine kind; a machine without one of its own gets "M107".
QString offCommand(const QString& configured)
{
    return configured.isEmpty() ? QStringLiteral("M107") : configured;
}

bool writeRasterBody(const GcodeJob::Fields& fields, const Numbers& n, const QString& out, QString* errorText)
{
    const PictureLoader::Result picture =
        PictureLoader::load(preparedPicture, PictureLoader::configuredLimit());
    if (!picture.ok()) {
        *errorText = tr("Cannot make the raster body: %1").arg(picture.error);
        return false;
    }
    // Without an opened source the prepared picture has the same width.
    const int pixels = fields.sourceWidth > 0 ? fields.sourceWidth : picture.image.width();
    // Millimetres per source pixel: a width of 100 mm over 500 pixels gives 0.2.
    const double scale = n.width / pixels;
    qDebug() << "the image width scale is:" << scale;

    RasterGcodeSettings settings;
    settings.laserOnLine = (fields.laserOn + QLatin1Char('\n')).toUtf8();
    settings.laserOffLine = (offCommand(fields.laserOff) + QLatin1Char('\n')).toUtf8();
    settings.feedZ = n.feedZ;
    // Feeds are the speeds times 60, so a speed of 20 becomes 1200.
    settings.travelFeed = n.travelSpeed * 60;
    settings.burnFeed = n.burnSpeed * 60;
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
        !RasterGcodeWriter(settings, RasterGcodeWriter::Templates())
             .write(picture.image, scale, fields.offset.x(), fields.offset.y(), &file) ||
        !file.flush()) {
        *errorText = tr("Cannot write %1: %2").arg(QFileInfo(body).absoluteFilePath(), file.errorString());
        return false;
    }
    return true;
}

bool writeVectorBody(const GcodeJob::Fields& fields, const Numbers& n, const QString& out, QString* errorText)
{
    // A picture placed for a raster route has no outlines yet, or older ones: the body is
    // made from the picture that is placed now.
    const QFileInfo picture(preparedPicture), drawing(tracedDrawing);
    // Retraces only when the picture exists and the drawing is missing or older than it; a failed
    // trace ends the body with the trace's error.
    if (picture.exists() && (!drawing.exists() || drawing.lastModified() < picture.lastModified()) &&
        !GcodeJob::traceFinishedPicture(errorText))
        return false;

    // Truncated to whole millimetres: 99.7 becomes 99. check refuses widths under 1 for outlines,
    // so the width is never 0 here.
    const int width = int(n.width);
    qDebug() << "Now the width is:" << width;
    Svg2GcodeP converter;
    converter.SetgGcodeWidth(width);
    // Rounded rather than truncated: a speed of 12.5 becomes 750.
    converter.SetFeedSpeed(int(std::lround(n.burnSpeed * 60)));
    converter.SetPrintMode(fields.route == GcodeJob::Route::Cnc ? 1 : 0);
    converter.SetTravelSpeed(int(std::lround(n.travelSpeed * 60)));
    converter.SetLaser(fields.laserOn + QLatin1Char('\n'));
    converter.SetToolOff(fields.route == GcodeJob::Route::Cnc ? fields.cncOff : fields.laserOff);
    converter.SetSpindleOn(fields.cncOn);
    converter.SetPrintZValue(float(n.feedZ));
    converter.SetTravelZValue(float(n.travelZ));
    // The offset is set on the emitter before convert is called, because the conversion below
    // reads it from there.
    SvgPathEmitter::setOffset(float(fields.offset.x()), float(fields.offset.y()));
    const int result = SvgPathEmitter::convert(QFile::encodeName(tracedDrawing).constData(),
                                               QFile::encodeName(out).constData(), 1);
    // 0 is success, and noShapes has its own message; any other result is reported as a missing
    // drawing or as an unreadable or zero-width one.
    if (result == 0)
        return true;
    const QString drawingPath = drawing.absoluteFilePath();
    if (result == SvgPathEmitter::noShapes)
        *errorText = tr("no shapes in %1").arg(drawingPath);
    else if (!drawing.exists())
        *errorText = tr("Cannot make the outline body: %1 is missing").arg(drawingPath);
    else
        *errorText = tr("Cannot convert %1 into %2: the drawing cannot be read or has no width")
                         .arg(drawingPath, QFileInfo(body).absoluteFilePath());
    return false;
}

} // namespace

// A machine that is not a laser is always Cnc, whatever the picture flags say; grey wins over
// black-and-white.
GcodeJob::Route GcodeJob::routeFor(bool laser, bool grey, bool blackWhite)
{
    if (!laser)
        return Route::Cnc;
    if (grey)
        return Route::LaserGrey;
    if (blackWhite)
        return Route::LaserBlackWhite;
    return Route::LaserOutline;
}

QSize GcodeJob::cappedPictureSize(QSize size)
{
    int w = size.width(), h = size.height();
    // Either side over 999 scales the longer side to 1000 and keeps the aspect ratio: 3000×1500
    // gives f = 2 and 1000×500, 1500×3000 gives 500×1000, and 2000×2000 gives 1000×1000.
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
    // The command texts are checked before any number, and the first error found is the one
    // returned.
    const struct
    {
        const char* key;
        const QString& text;
    } commands[] = {{"laser_on", fields.laserOn},
                    {"laser_off", fields.laserOff},
                    {"cnc_on", fields.cncOn},
                    {"cnc_off", fields.cncOff}};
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

bool GcodeJob::traceFinishedPicture(QString* errorText)
{
    const PictureLoader::Result picture =
        PictureLoader::load(QStringLiteral("./") + preparedPicture, PictureLoader::configuredLimit());
    if (!picture.ok()) {
        *errorText = tr("Cannot trace the picture: %1").arg(picture.error);
        return false;
    }
    Bitmap2Svg tracer;
    tracer.TraceImage(picture.image);
    // The old drawing is removed first so that a failed save cannot leave a stale drawing that
    // looks current.
    QFile::remove(tracedDrawing);
    if (!tracer.SaveSvg(tracedDrawing)) {
        *errorText = tr("Cannot write %1").arg(QFileInfo(tracedDrawing).absoluteFilePath());
        return false;
    }
    return true;
}

bool GcodeJob::writeBody(const Fields& fields, QString* errorText)
{
    QString ignored;
    // A null errorText is redirected to a local string, so the steps below can always write to it.
    if (!errorText)
        errorText = &ignored;
    // Whatever happens below, no body of an earlier job stays behind.
    QFile::remove(body);
    *errorText = check(fields);
    if (!errorText->isEmpty())
        return false;
    Numbers n;
    // The result can be ignored because check has just accepted these same fields.
    readNumbers(fields, &n);

    AtomicOutput out(body);
    if (!out.open(errorText))
        return false;
    // Both writers write to the temporary path; only commit makes the body visible under its name.
    const bool made = isRaster(fields.route) ? writeRasterBody(fields, n, out.temporaryPath(), errorText)
                                             : writeVectorBody(fields, n, out.temporaryPath(), errorText);
    return made && out.commit(errorText);
}

bool GcodeJob::make(const QString& outfile, const Fields& fields, QString* errorText,
                    const QStringList& inputs)
{
    QString ignored;
    if (!errorText)
        errorText = &ignored;
    // The output must not be any of these work files or the inputs, since making the job
    // overwrites them.
    const QStringList workFiles{QStringLiteral("start.gm"), QStringLiteral("end.gm"), body, preparedPicture,
                                tracedDrawing};
    // Checked before anything is written, so no half-made job replaces a good one.
    *errorText = check(fields);
    if (errorText->isEmpty())
        *errorText = AtomicOutput::sameFileError(outfile, workFiles + inputs);
    if (!errorText->isEmpty())
        return false;
    // The offsets are stored in the configuration only after the fields pass, before anything is
    // written.
    IniSettings::setConfig(QStringLiteral("xoffset"), fields.offset.x());
    IniSettings::setConfig(QStringLiteral("yoffset"), fields.offset.y());
    // Creates the start and end blocks when they are missing, so assemble always finds both.
    touch(QStringLiteral("start.gm"));
    touch(QStringLiteral("end.gm"));
    if (!writeBody(fields, errorText))
        return false;
    AtomicOutput out(outfile);
    if (!out.open(errorText))
        return false;
    if (!PrintFile::assemble(QStringLiteral("start.gm"), body, QStringLiteral("end.gm"), out.temporaryPath(),
                             errorText)) {
        // Any mention of the temporary path in the error is replaced by outfile.
        errorText->replace(out.temporaryPath(), outfile); // the user knows the file by its own name
        return false;
    }
    return out.commit(errorText);
}
