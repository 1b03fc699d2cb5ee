#include "GcodeJob.h"

#include "PreparedPicture.h"
#include "PrintFile.h"
#include "RasterGcodeWriter.h"
#include "StagedFile.h"
#include "SvgPathEmitter.h"
#include "TracedDrawing.h"
#include "WorkProgress.h"

#include <QDebug>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Typed numbers become machine values; a value a field cannot hold counts as 0.
int clampedInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    return int(
        std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

int speedPerMinute(const QString& perSecond)
{
    return clampedInt(double(perSecond.toInt()) * 60.0);
}

// Opening for reading and writing creates a missing block empty, as the job always has.
void touch(const QString& name)
{
    QFile file(name);
    file.open(QIODevice::ReadWrite);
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

bool GcodeJob::traceFinishedPicture(const QDir& work, QString* errorText, WorkProgress* progress)
{
    TracedDrawing drawing;
    if (!drawing.trace(QImage(work.filePath(QStringLiteral("black_white.jpg"))), progress))
        return false;
    const QString svg = work.filePath(QStringLiteral("black_white.svg"));
    if (drawing.save(svg, errorText, progress))
        return true;
    // A drawing that could not be written must not leave an older one to be loaded instead.
    if (!WorkProgress::cancelled(progress))
        QFile::remove(svg);
    return false;
}

namespace {

bool writeRasterBody(const QDir& work, const GcodeJob::Fields& fields, const QString& body,
                     QString* errorText, QString* noticeText, WorkProgress* progress)
{
    const QString path = fields.sourcePicture.isEmpty() ? work.filePath(QStringLiteral("black_white.jpg"))
                                                        : fields.sourcePicture;
    const QImage source = PreparedPicture::loadSource(path);
    if (source.isNull()) {
        *errorText = QStringLiteral("Can't read the picture %1.").arg(path);
        return false;
    }
    const double widthMm = fields.width.toDouble();
    qDebug() << "the burn width is:" << widthMm;
    const PhotoBurn::Outcome outcome =
        PhotoBurn::writeBody(source, widthMm, fields.offset, GcodeJob::photoSettings(fields), body, progress);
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

bool writeVectorBody(const QDir& work, const GcodeJob::Fields& fields, const QString& body,
                     QString* errorText, WorkProgress* progress)
{
    const JobSettings& machine = fields.settings;
    const int width = clampedInt(fields.width.toDouble());
    qDebug() << "Now the width is:" << width;
    SvgPathEmitter::Settings settings;
    settings.gcodeWidth = width;
    settings.feedSpeed = float(speedPerMinute(machine.burnSpeed));
    settings.printMode = fields.route == GcodeJob::Route::Cnc ? 1 : 0;
    settings.travelSpeed = float(speedPerMinute(machine.travelSpeed));
    const QByteArray laser = (machine.laserOn + QLatin1Char('\n')).toLatin1();
    settings.laserText = std::string(laser.constData(), size_t(laser.size()));
    settings.printZ = machine.feedZ.toFloat();
    settings.travelZ = machine.travelZ.toFloat();
    settings.xOffset = float(fields.offset.x());
    settings.yOffset = float(fields.offset.y());
    settings.seed = fields.seed;
    const QString drawing = work.filePath(QStringLiteral("black_white.svg"));
    const int converted = SvgPathEmitter::convert(settings, QFile::encodeName(drawing).constData(),
                                                  QFile::encodeName(body).constData(), progress);
    if (converted > 0)
        return false;
    if (converted != 0) {
        *errorText =
            QStringLiteral("Can't turn %1 into G-code: the drawing cannot be read, has no width, or %2 "
                           "cannot be written.")
                .arg(drawing, body);
        return false;
    }
    return true;
}

} // namespace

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
    s.runs.laserOffLine = (machine.laserOff + QLatin1Char('\n')).toUtf8();
    s.runs.feedZ = machine.feedZ.toDouble();
    s.runs.travelFeed = qint64(machine.travelSpeed.toInt()) * 60;
    s.runs.burnFeed = qint64(machine.burnSpeed.toInt()) * 60;
    s.power.laserOffLine = s.runs.laserOffLine;
    s.power.feedZ = s.runs.feedZ;
    s.power.travelFeed = s.runs.travelFeed;
    s.power.burnFeed = s.runs.burnFeed;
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
    QString* problem = errorText ? errorText : &ignored;
    const QString body = work.filePath(QStringLiteral("local.gcode"));
    return isRaster(fields.route) ? writeRasterBody(work, fields, body, problem, noticeText, progress)
                                  : writeVectorBody(work, fields, body, problem, progress);
}

bool GcodeJob::make(const QDir& work, const QString& outfile, const Fields& fields, QString* errorText,
                    QString* noticeText, WorkProgress* progress)
{
    QFile::remove(work.filePath(QStringLiteral("printfile")));
    const QString header = work.filePath(QStringLiteral("start.gm"));
    const QString footer = work.filePath(QStringLiteral("end.gm"));
    const QString body = work.filePath(QStringLiteral("local.gcode"));
    touch(header);
    touch(footer);
    if (!writeBody(work, fields, errorText, noticeText, progress))
        return false;
    touch(body);
    return PrintFile::assemble(header, body, footer, work.filePath(outfile), errorText, progress);
}
