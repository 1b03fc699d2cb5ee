#include "PowerRasterWriter.h"

#include "GcodeNumber.h"
#include "OverscanLimits.h"
#include "RasterGcodeWriter.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>

QString PowerRasterSettings::problem() const
{
    auto tr = [](const char* text) { return QCoreApplication::translate("PowerRasterSettings", text); };
    const int powerMin = machine.powerMin, powerMax = machine.powerMax();
    if (powerMin < 0 || powerMax < 0)
        return tr("The laser power cannot be negative (lowest %1, highest %2).").arg(powerMin).arg(powerMax);
    if (powerMin > powerMax)
        return tr("The lowest laser power (%1) is above the highest (%2).").arg(powerMin).arg(powerMax);
    return QString();
}

PowerRasterWriter::PowerRasterWriter(const PowerRasterSettings& s) : settings(s) {}

int PowerRasterWriter::power(int grey) const
{
    const int darkness = 255 - std::clamp(grey, 0, 255);
    if (darkness == 0)
        return 0;
    const double lowest = settings.machine.powerMin;
    const double span = double(settings.machine.powerMax()) - lowest;
    return int(std::lround(lowest + span * darkness / 255.0));
}

bool PowerRasterWriter::write(const GreyPlane& plane, double scale, double originX, double originY,
                              QIODevice* out, QString* notice) const
{
    const MachineProfile& machine = settings.machine;
    const int width = plane.width;
    OverscanLimits limits(RasterGcodeWriter::usableOverscan(machine.overscan), machine.bedWidth);
    const double overscan = limits.overscan();
    const double offset = RasterGcodeWriter::usableOffset(machine.scanOffset);

    // A number G-code cannot carry leaves its text empty; the body is refused then.
    bool representable = true;
    auto mm = [&representable](double value) {
        const QByteArray text = RasterGcodeWriter::number(value);
        representable = representable && !text.isEmpty();
        return text;
    };
    auto feed = [&representable](double value) {
        const QByteArray text = GcodeNumber::text(value, RasterGcodeWriter::feedDecimals);
        representable = representable && !text.isEmpty();
        return text;
    };

    // Every X is one of width + 1 pixel edges on either kind of line, every S one of 256.
    QVector<QByteArray> forwardX(width + 1), backX(width + 1);
    for (int x = 0; x <= width; ++x) {
        forwardX[x] = mm(x * scale + originX);
        backX[x] = offset == 0 ? forwardX[x] : mm(x * scale + originX + offset);
    }
    std::array<int, 256> powerOf{};
    std::array<QByteArray, 256> sWord;
    for (int g = 0; g < 256; ++g) {
        powerOf[size_t(g)] = power(g);
        sWord[size_t(g)] = " S" + GcodeNumber::text(powerOf[size_t(g)], 0) + '\n';
    }

    const bool powerOnMoves = machine.powerOnMoves();
    // Marlin switches the power mode on for each line; GRBL once, for the body.
    const QByteArray lineStart = powerOnMoves ? QByteArray() : QByteArray("M3 S0\n");
    const QByteArray modeStart = (machine.powerModeStart() + QLatin1Char('\n')).toLatin1();
    QByteArray offLines;
    for (const QString& command : machine.offCommands())
        offLines += (command + QLatin1Char('\n')).toLatin1();
    const QByteArray burnFeed = " F" + feed(settings.burnFeed);
    const QByteArray travelFeed = " F" + feed(settings.travelFeed);
    bool started = false; // GRBL: the laser mode is on
    bool lit = false;     // GRBL: the power in force is not 0

    // Written in blocks small beside the picture, so the body never adds much memory.
    constexpr int flushAt = 1 << 18;
    QByteArray buffer;
    buffer.reserve(flushAt + 4096);
    bool ok = representable;
    auto flush = [&] {
        if (ok && !buffer.isEmpty() && out->write(buffer) != buffer.size())
            ok = false;
        buffer.clear();
    };

    buffer += "G0 Z" + mm(machine.cutZ) + " F3000\n";

    for (int y = 0; y < plane.height && ok; ++y) {
        // Row y counted from the bottom, so Y grows upward on the machine.
        const std::uint8_t* row = plane.row(plane.height - 1 - y);
        int first = 0, last = width - 1; // the burned part of the row, in pixels
        while (first < width && powerOf[row[first]] == 0)
            ++first;
        if (first == width)
            continue;
        while (powerOf[row[last]] == 0)
            --last;

        const bool forward = (y % 2) == 0;
        const QVector<QByteArray>& edges = forward ? forwardX : backX;
        const double direction = forward ? 1.0 : -1.0;
        const double shift = originX + (forward ? 0.0 : offset);
        // In the order of the scan: the edge where burning starts and where it ends.
        const int startEdge = forward ? first : last + 1;
        const int endEdge = forward ? last + 1 : first;
        const QByteArray rowY = " Y" + mm(y * scale + originY);
        const QByteArray leadIn = mm(limits.leadIn(startEdge * scale + shift, direction));
        const QByteArray leadOut = mm(limits.leadOut(endEdge * scale + shift, direction));

        if (powerOnMoves && !started)
            buffer += modeStart;
        started = true;
        buffer += "G0 X" + leadIn + rowY + travelFeed + (powerOnMoves && lit ? " S0\n" : "\n");
        buffer += lineStart;
        bool feedWritten = false;
        if (overscan > 0 && leadIn != edges[startEdge]) {
            buffer += "G1 X" + edges[startEdge] + (powerOnMoves ? QByteArray() : rowY) + burnFeed +
                      (powerOnMoves ? " S0\n" : "\n");
            feedWritten = true;
        }

        // Runs of equal power, each ending where the next power starts.
        const int step = forward ? 1 : -1;
        int x = forward ? first : last;
        const int stop = forward ? last + 1 : first - 1;
        while (x != stop) {
            const std::uint8_t level = row[x];
            const int p = powerOf[level];
            int next = x + step;
            while (next != stop && powerOf[row[next]] == p)
                next += step;
            buffer += "G1 X";
            buffer += edges[forward ? next : next + 1];
            if (!feedWritten) {
                buffer += burnFeed;
                feedWritten = true;
            }
            buffer += sWord[level];
            lit = p != 0;
            x = next;
        }
        if (leadOut != edges[endEdge]) {
            buffer += "G1 X" + leadOut + " S0\n";
            lit = false;
        }
        if (!powerOnMoves)
            buffer += offLines;
        ok = ok && representable;
        if (buffer.size() >= flushAt)
            flush();
    }
    if (powerOnMoves && started)
        buffer += offLines;
    flush();
    if (notice)
        *notice = limits.notice();
    return ok;
}
