#include "GcodeJob.h"

#include "Bitmap2Gcode.h"
#include "Bitmap2Svg.h"
#include "IniSettings.h"
#include "PrintFile.h"
#include "Svg2GcodeP.h"

#include <QDebug>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Typed numbers become machine values; a value a field cannot hold counts as 0.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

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

void GcodeJob::traceFinishedPicture()
{
    auto* tracer = new Bitmap2Svg(nullptr);
    tracer->TraceImage(QStringLiteral("./black_white.jpg"));
    QFile::remove(QStringLiteral("black_white.svg"));
    tracer->SaveSvg(QStringLiteral("black_white.svg"));
    delete tracer;
}

void GcodeJob::writeBody(const Fields& fields)
{
    if (isRaster(fields.route)) {
        auto* generator = new Bitmap2Gcode(nullptr);
        const QImage picture(QStringLiteral("black_white.jpg"));
        // Without an opened source the prepared picture has the same width.
        const int pixels = fields.sourceWidth > 0 ? fields.sourceWidth : picture.width();
        const double scale = pixels > 0 ? finiteOrZero(fields.width.toDouble() / pixels) : 0.0;
        qDebug() << "the image width scale is:" << scale;
        generator->originX = fields.offset.x();
        generator->originY = fields.offset.y();
        generator->ExportBlackPix(picture, QStringLiteral("local.gcode"), scale);
        delete generator;
        return;
    }

    const int width = clampedInt(fields.width.toDouble());
    qDebug() << "Now the width is:" << width;
    auto* converter = new Svg2GcodeP(nullptr);
    converter->SetgGcodeWidth(width);
    converter->SetFeedSpeed(speedPerMinute(fields.burnSpeed));
    converter->SetPrintMode(fields.route == Route::Cnc ? 1 : 0);
    converter->SetTravelSpeed(speedPerMinute(fields.travelSpeed));
    converter->SetLaser(fields.laserOn + QLatin1Char('\n'));
    converter->SetToolOff(fields.route == Route::Cnc ? fields.cncOff : fields.laserOff);
    converter->SetSpindleOn(fields.cncOn);
    converter->SetPrintZValue(fields.feedZ.toFloat());
    converter->SetTravelZValue(fields.travelZ.toFloat());
    converter->SvgToGcode(QStringLiteral("black_white.svg"), QStringLiteral("local.gcode"));
    delete converter;
}

bool GcodeJob::make(const QString& outfile, const Fields& fields, QString* errorText)
{
    QFile::remove(QStringLiteral("printfile"));
    IniSettings::setConfig(QStringLiteral("xoffset"), fields.offset.x());
    IniSettings::setConfig(QStringLiteral("yoffset"), fields.offset.y());
    touch(QStringLiteral("start.gm"));
    touch(QStringLiteral("end.gm"));
    writeBody(fields);
    touch(QStringLiteral("local.gcode"));
    return PrintFile::assemble(QStringLiteral("start.gm"), QStringLiteral("local.gcode"),
                               QStringLiteral("end.gm"), outfile, errorText);
}
