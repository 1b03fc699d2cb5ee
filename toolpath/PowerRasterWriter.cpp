#include "PowerRasterWriter.h"

#include "RasterGcodeWriter.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QVector>

#include <array>
#include <cmath>

QString PowerRasterSettings::problem() const
{
    auto tr = [](const char* text) { return QCoreApplication::translate("PowerRasterSettings", text); };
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
    const double span = double(settings.powerMax) - double(settings.powerMin);
    return int(std::lround(settings.powerMin + span * darkness / 255.0));
}

bool PowerRasterWriter::write(const GreyPlane& plane, double scale, double originX, double originY,
                              QIODevice* out) const
{
    const int width = plane.width;
    const double overscan = RasterGcodeWriter::usableOverscan(settings.overscan);
    const double offset = RasterGcodeWriter::usableOffset(settings.scanOffset);

    // Every X is one of width + 1 pixel edges on either kind of line, every S one of 256.
    QVector<QByteArray> forwardX(width + 1), backX(width + 1);
    for (int x = 0; x <= width; ++x) {
        forwardX[x] = RasterGcodeWriter::number(x * scale + originX);
        backX[x] = offset == 0 ? forwardX[x] : RasterGcodeWriter::number(x * scale + originX + offset);
    }
    std::array<int, 256> powerOf{};
    std::array<QByteArray, 256> sWord;
    for (int g = 0; g < 256; ++g) {
        powerOf[size_t(g)] = power(g);
        sWord[size_t(g)] = " S" + QByteArray::number(powerOf[size_t(g)]) + '\n';
    }

    const QByteArray toolOn =
        settings.firmware == Firmware::Grbl ? "M4 S0\n" : "M3 S0\n";
    QByteArray toolOff = settings.laserOffLine;
    if (toolOff.trimmed() != "M107")
        toolOff += "M107\n";
    const QByteArray burnFeed = " F" + QByteArray::number(settings.burnFeed);
    const QByteArray travelFeed = " F" + QByteArray::number(settings.travelFeed) + '\n';

    // Written in blocks small beside the picture, so the body never adds much memory.
    constexpr int flushAt = 1 << 18;
    QByteArray buffer;
    buffer.reserve(flushAt + 4096);
    bool ok = true;
    auto flush = [&] {
        if (ok && !buffer.isEmpty() && out->write(buffer) != buffer.size())
            ok = false;
        buffer.clear();
    };

    buffer += "G0 Z" + RasterGcodeWriter::number(settings.feedZ) + " F3000\n";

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
        const QByteArray rowY = " Y" + RasterGcodeWriter::number(y * scale + originY);

        const double leadIn = startEdge * scale + shift - direction * overscan;
        buffer += "G0 X" + RasterGcodeWriter::number(leadIn) + rowY + travelFeed;
        buffer += toolOn;
        bool feedWritten = false;
        if (overscan > 0) {
            buffer += "G1 X" + edges[startEdge] + rowY + burnFeed + '\n';
            feedWritten = true;
        }

        // Runs of equal power, each ending where the next power starts.
        int current = 0; // the S in force: the tool went on at 0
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
            if (p != current) {
                buffer += sWord[level];
                current = p;
            } else {
                buffer += '\n';
            }
            x = next;
        }
        if (overscan > 0) {
            const double leadOut = endEdge * scale + shift + direction * overscan;
            buffer += "G1 X" + RasterGcodeWriter::number(leadOut) + " S0\n";
        }
        buffer += toolOff;
        if (buffer.size() >= flushAt)
            flush();
    }
    flush();
    return ok;
}
