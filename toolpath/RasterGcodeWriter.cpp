/*
 * Splits Marlin line templates into literal pieces and argument slots, and writes the raster body
 * row by row. write formats every pixel-edge X once, keeping a second set shifted by the scan
 * offset for right-to-left rows. It collects each row's dark runs as edge pairs in scan order and
 * emits them in one of three forms: GRBL moves that carry the power, Marlin per-run travel without
 * overscan, or one Marlin pass at burning speed with overscan. Output is buffered and flushed in
 * blocks of about a megabyte. A number G-code cannot carry, or a short write, stops the rows and
 * makes write return false.
 */
#include "RasterGcodeWriter.h"

#include "GcodeNumber.h"
#include "OverscanLimits.h"
#include "RasterImage.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QPair>
#include <QRegularExpression>

#include <cmath>

// For "G0 X%1 Y%2 \n" the pieces become "G0 X", " Y" and " \n", with arguments 1 and 2. There is
// always one piece more than there are arguments, and any other %-marker stays literal.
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

// Slot 2 filled from the default second argument writes nothing.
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

QByteArray RasterGcodeWriter::number(double mm)
{
    return GcodeNumber::text(mm, mmDecimals);
}

double RasterGcodeWriter::usableOverscan(double mm)
{
    // Not-a-number, infinities, zero and negatives all give 0, so -2 mm of overscan means none.
    return std::isfinite(mm) && mm > 0 ? mm : 0.0;
}

double RasterGcodeWriter::usableOffset(double mm)
{
    return std::isfinite(mm) ? mm : 0.0;
}

bool RasterGcodeWriter::write(const QImage& picture, double scale, double originX, double originY,
                              QIODevice* out, WorkProgress* progress, QString* notice) const
{
    WorkProgress::begin(progress,
                        QCoreApplication::translate("RasterGcodeWriter", "Writing the raster rows"));
    // A null picture writes only the Z line and returns true; only a failed conversion of a real
    // picture is refused here.
    const QImage source = RasterImage::asArgbWords(picture);
    if (source.isNull() && !picture.isNull())
        return false; // the 32-bit copy could not be allocated
    const bool premultiplied = RasterImage::isPremultiplied(source);
    const int width = source.width();
    const int height = source.height();
    const MachineProfile& machine = settings.machine;
    OverscanLimits limits(usableOverscan(machine.overscan), machine.bedWidth);
    const double overscan = limits.overscan();
    const double offset = usableOffset(machine.scanOffset);

    // A number G-code cannot carry leaves its text empty; the body is refused then.
    bool representable = true;
    // representable stays false once any number fails, and ok is cleared at the end of the current
    // row.
    auto mm = [&representable](double value) {
        const QByteArray text = number(value);
        representable = representable && !text.isEmpty();
        return text;
    };
    auto feed = [&representable](double value) {
        const QByteArray text = GcodeNumber::text(value, feedDecimals);
        representable = representable && !text.isEmpty();
        return text;
    };

    // Every X is one of width + 1 pixel edges, every Y one per row: format each once.
    QVector<QByteArray> edgeX(width + 1), backEdgeX;
    for (int x = 0; x <= width; ++x)
        edgeX[x] = mm(x * scale + originX);
    if (offset != 0) {
        backEdgeX.resize(width + 1);
        for (int x = 0; x <= width; ++x)
            backEdgeX[x] = mm(x * scale + originX + offset);
    }

    const QByteArray burnFeed = feed(settings.burnFeed);
    const QByteArray travelFeed = feed(settings.travelFeed);
    const bool powerOnMoves = machine.powerOnMoves();
    const QByteArray onLine = (machine.toolOn() + QLatin1Char('\n')).toLatin1();
    QByteArray offLines;
    for (const QString& command : machine.offCommands())
        offLines += (command + QLatin1Char('\n')).toLatin1();
    const QByteArray modeStart = (machine.powerModeStart() + QLatin1Char('\n')).toLatin1();
    const QByteArray burnPower = " S" + GcodeNumber::text(machine.powerMax(), 0);
    bool started = false; // GRBL: the laser mode is on
    bool lit = false;     // GRBL: the power in force is not 0

    // Written in blocks, so the whole body is never held in memory.
    constexpr int flushAt = 1 << 20;
    QByteArray buffer;
    buffer.reserve(flushAt + 4096);
    // Starting from representable refuses the body before any row when an edge X or a feed cannot
    // be written.
    bool ok = representable;
    auto flush = [&] {
        // After one failed write ok stays false, and later flushes only drop the buffer.
        if (ok && !buffer.isEmpty() && out->write(buffer) != buffer.size())
            ok = false;
        buffer.clear();
    };

    feedZLine.append(buffer, mm(machine.cutZ));

    // The runs of one row as pixel edges in the order of the scan: from, to.
    QVector<QPair<int, int>> runs;
    // Light pixels separate runs, so a row holds at most (width + 1) / 2 runs.
    runs.reserve(width / 2 + 1);

    for (int y = 0; y < height && ok; ++y) {
        if (y % 16 == 0) {
            // Cancelling returns at once: the buffer is dropped, while blocks already flushed stay
            // on the device.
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
            const bool dark = RasterImage::isDark(row[x], premultiplied);
            if (dark == inRun)
                continue;
            // Example: width 5, right-to-left, dark pixels 3 and 2. Pixel 3 opens the run at edge
            // 4, and light pixel 1 closes it at edge 2, giving the run (4, 2).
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

        // Right-to-left rows use the shifted edges when a scan offset is set, so every X on those
        // rows moves by the offset.
        const QVector<QByteArray>& edges = leftToRight || backEdgeX.isEmpty() ? edgeX : backEdgeX;
        const QByteArray rowY = mm(y * scale + originY);
        const double direction = leftToRight ? 1.0 : -1.0;
        const double shift = originX + (leftToRight ? 0.0 : offset);
        // The lead-in and lead-out are worked out from the first run's start and the last run's
        // end in mm, with the scan direction.
        const QByteArray leadIn = mm(limits.leadIn(runs.first().first * scale + shift, direction));
        const QByteArray leadOut = mm(limits.leadOut(runs.last().second * scale + shift, direction));
        if (powerOnMoves) {
            if (!started)
                buffer += modeStart;
            started = true;
            // S0 is added only when the previous line left a nonzero power in force.
            buffer += "G0 X" + leadIn + " Y" + rowY + " F" + travelFeed + (lit ? " S0\n" : "\n");
            // The burn feed goes on the first G1 of each line only.
            bool feedGiven = false;
            auto burnTo = [&](const QByteArray& x, bool on) {
                buffer += "G1 X";
                buffer += x;
                if (!feedGiven) {
                    buffer += " F";
                    buffer += burnFeed;
                    feedGiven = true;
                }
                buffer += on ? burnPower : QByteArrayLiteral(" S0");
                buffer += '\n';
                lit = on;
            };
            // The texts are compared so that no zero-length move is written when the lead-in lands
            // on the first edge.
            if (leadIn != edges[runs.first().first])
                burnTo(edges[runs.first().first], false);
            for (int k = 0; k < runs.size(); ++k) {
                // Gaps between runs are crossed at S0, so each line stays one pass.
                if (k > 0)
                    burnTo(edges[runs[k].first], false);
                burnTo(edges[runs[k].second], true);
            }
            if (leadOut != edges[runs.last().second])
                burnTo(leadOut, false);
        } else if (overscan == 0) {
            // Without overscan each run is reached at travel speed, switched on, burned, switched
            // off, and the travel feed is restored.
            for (const auto& run : runs) {
                travelToLine.append(buffer, edges[run.first], rowY);
                buffer += onLine;
                burnFeedLine.append(buffer, burnFeed);
                burnStartLine.append(buffer, edges[run.first], rowY);
                burnToLine.append(buffer, edges[run.second], rowY);
                buffer += offLines;
                travelFeedLine.append(buffer, travelFeed);
                travelToLine.append(buffer, edges[run.second], rowY);
            }
        } else {
            // With overscan the line is one move sequence at burning speed from lead-in to
            // lead-out; the laser is on only between a run's two edges.
            travelToLine.append(buffer, leadIn, rowY);
            burnFeedLine.append(buffer, burnFeed);
            for (const auto& run : runs) {
                burnToLine.append(buffer, edges[run.first], rowY);
                buffer += onLine;
                burnToLine.append(buffer, edges[run.second], rowY);
                buffer += offLines;
            }
            burnToLine.append(buffer, leadOut, rowY);
            travelFeedLine.append(buffer, travelFeed);
        }
        ok = ok && representable;
        if (buffer.size() >= flushAt)
            flush();
    }
    // Only GRBL needs the final off-command(s); Marlin closed every run already.
    if (started)
        buffer += offLines;
    flush();
    // notice is filled whether or not the write succeeded.
    if (notice)
        *notice = limits.notice();
    return ok;
}
