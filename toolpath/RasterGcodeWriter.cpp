#include "RasterGcodeWriter.h"

#include "RasterImage.h"

#include <QIODevice>
#include <QRegularExpression>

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

bool RasterGcodeWriter::write(const QImage& picture, double scale, double originX, double originY,
                              QIODevice* out) const
{
    const QImage source = RasterImage::asArgbWords(picture);
    if (source.isNull() && !picture.isNull())
        return false; // the 32-bit copy could not be allocated
    const int width = source.width();
    const int height = source.height();

    // Every X is one of width + 1 pixel edges, every Y one per row: format each once.
    QVector<QByteArray> edgeX(width + 1);
    for (int x = 0; x <= width; ++x)
        edgeX[x] = number(x * scale + originX);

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

    bool laserOn = false;
    auto open = [&](const QByteArray& x, const QByteArray& y) {
        travelToLine.append(buffer, x, y);
        buffer += settings.laserOnLine;
        burnFeedLine.append(buffer, burnFeed);
        burnStartLine.append(buffer, x, y);
        laserOn = true;
    };
    auto close = [&](const QByteArray& x, const QByteArray& y) {
        burnToLine.append(buffer, x, y);
        buffer += settings.laserOffLine;
        travelFeedLine.append(buffer, travelFeed);
        travelToLine.append(buffer, x, y);
        laserOn = false;
    };

    for (int y = 0; y < height && ok; ++y) {
        // Row y counted from the bottom, so Y grows upward on the machine.
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(height - 1 - y));
        const QByteArray rowY = number(y * scale + originY);
        const bool leftToRight = (y % 2) == 0;
        for (int step = 0; step < width; ++step) {
            const int x = leftToRight ? step : width - 1 - step;
            const QRgb p = row[x];
            const bool dark = 11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p) < 4096;
            if (dark == laserOn)
                continue;
            const QByteArray& edge = edgeX[leftToRight ? x : x + 1];
            if (dark)
                open(edge, rowY);
            else
                close(edge, rowY);
        }
        if (laserOn)
            close(leftToRight ? edgeX[width] : edgeX[0], rowY);
        if (buffer.size() >= flushAt)
            flush();
    }
    flush();
    return ok;
}
