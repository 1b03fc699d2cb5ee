#include "RasterGcodeWriter.h"

#include "RasterImage.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QPair>
#include <QRegularExpression>

#include <cmath>

LineTemplate::LineTemplate(const QString& text)
{
    static const QRegularExpression marker(QStringLiteral("%([12])"));
    int from = 0;
    auto it = marker.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        pieces << text.mid(from, m.capturedStart() - from).toUtf8();
        arguments << m.captured(1).toInt();
        from = m.capturedEnd();
    }
    pieces << text.mid(from).toUtf8();
}

void LineTemplate::append(QByteArray& out, const QByteArray& first, const QByteArray& second) const
{
    for (int i = 0; i < arguments.size(); ++i) {
        out += pieces[i];
        out += arguments[i] == 1 ? first : second;
    }
    out += pieces.last();
}

RasterGcodeWriter::RasterGcodeWriter(const RasterGcodeSettings& s, const Templates& t)
    : settings(s), feedZLine(t.feedZ), travelToLine(t.travelTo), burnFeedLine(t.burnFeed),
      burnStartLine(t.burnStart), burnToLine(t.burnTo), travelFeedLine(t.travelFeed)
{
}

QByteArray RasterGcodeWriter::number(double value)
{
    return QString::fromLatin1("%1").arg(value).toLatin1();
}

double RasterGcodeWriter::usableOverscan(double mm)
{
    return std::isfinite(mm) && mm > 0 ? mm : 0.0;
}

double RasterGcodeWriter::usableOffset(double mm)
{
    return std::isfinite(mm) ? mm : 0.0;
}

bool RasterGcodeWriter::write(const QImage& picture, double scale, double originX, double originY,
                              QIODevice* out, WorkProgress* progress) const
{
    WorkProgress::begin(progress,
                        QCoreApplication::translate("RasterGcodeWriter", "Writing the raster rows"));
    const QImage source = RasterImage::asArgbWords(picture);
    if (source.isNull() && !picture.isNull())
        return false; // the 32-bit copy could not be allocated
    const int width = source.width();
    const int height = source.height();
    const double overscan = usableOverscan(settings.overscan);
    const double offset = usableOffset(settings.scanOffset);

    // Every X is one of width + 1 pixel edges, every Y one per row: format each once.
    QVector<QByteArray> edgeX(width + 1), backEdgeX;
    for (int x = 0; x <= width; ++x)
        edgeX[x] = number(x * scale + originX);
    if (offset != 0) {
        backEdgeX.resize(width + 1);
        for (int x = 0; x <= width; ++x)
            backEdgeX[x] = number(x * scale + originX + offset);
    }

    const QByteArray burnFeed = number(settings.burnFeed);
    const QByteArray travelFeed = number(settings.travelFeed);

    // Written in blocks, so the whole body is never held in memory.
    constexpr int flushAt = 1 << 20;
    QByteArray buffer;
    buffer.reserve(flushAt + 4096);
    bool ok = true;
    auto flush = [&] {
        if (ok && !buffer.isEmpty() && out->write(buffer) != buffer.size())
            ok = false;
        buffer.clear();
    };

    feedZLine.append(buffer, number(settings.feedZ));

    // The runs of one row as pixel edges in the order of the scan: from, to.
    QVector<QPair<int, int>> runs;
    runs.reserve(width / 2 + 1);

    for (int y = 0; y < height && ok; ++y) {
        if (y % 16 == 0) {
            if (WorkProgress::cancelled(progress))
                return false;
            WorkProgress::report(progress, double(y) / height);
        }
        // Row y counted from the bottom, so Y grows upward on the machine.
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(height - 1 - y));
        const bool leftToRight = (y % 2) == 0;
        runs.clear();
        bool inRun = false;
        for (int step = 0; step < width; ++step) {
            const int x = leftToRight ? step : width - 1 - step;
            const QRgb p = row[x];
            const bool dark = 11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p) < 4096;
            if (dark == inRun)
                continue;
            const int edge = leftToRight ? x : x + 1;
            if (dark)
                runs.append({edge, -1});
            else
                runs.last().second = edge;
            inRun = dark;
        }
        if (inRun)
            runs.last().second = leftToRight ? width : 0;
        if (runs.isEmpty())
            continue;

        const QVector<QByteArray>& edges = leftToRight || backEdgeX.isEmpty() ? edgeX : backEdgeX;
        const QByteArray rowY = number(y * scale + originY);
        if (overscan == 0) {
            for (const auto& run : runs) {
                travelToLine.append(buffer, edges[run.first], rowY);
                buffer += settings.laserOnLine;
                burnFeedLine.append(buffer, burnFeed);
                burnStartLine.append(buffer, edges[run.first], rowY);
                burnToLine.append(buffer, edges[run.second], rowY);
                buffer += settings.laserOffLine;
                travelFeedLine.append(buffer, travelFeed);
                travelToLine.append(buffer, edges[run.second], rowY);
            }
        } else {
            const double direction = leftToRight ? 1.0 : -1.0;
            const double shift = originX + (leftToRight ? 0.0 : offset);
            const double leadIn = runs.first().first * scale + shift - direction * overscan;
            const double leadOut = runs.last().second * scale + shift + direction * overscan;
            travelToLine.append(buffer, number(leadIn), rowY);
            burnFeedLine.append(buffer, burnFeed);
            for (const auto& run : runs) {
                burnToLine.append(buffer, edges[run.first], rowY);
                buffer += settings.laserOnLine;
                burnToLine.append(buffer, edges[run.second], rowY);
                buffer += settings.laserOffLine;
            }
            burnToLine.append(buffer, number(leadOut), rowY);
            travelFeedLine.append(buffer, travelFeed);
        }
        if (buffer.size() >= flushAt)
            flush();
    }
    flush();
    return ok;
}
