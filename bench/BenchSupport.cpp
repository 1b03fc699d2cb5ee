/*
 * Helpers for the benchmarks: a repeatable synthetic picture, resident memory read from Linux
 * /proc files, a polled wait on the Qt event loop, and a main that starts Qt and Google Benchmark.
 */
#include "BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRgb>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace BenchSupport {

QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed means every call with the same size draws the same pixels.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double fx = double(x) / width, fy = double(y) / height;
            double v = 128 + 90 * std::sin(fx * 9.0 + fy * 3.0) * std::cos(fy * 7.0);
            if ((x / 400 + y / 300) % 3 == 0)
                v = 255 - v;            // hard edges between regions
            // noise >> 27 keeps the top 5 bits, 0 to 31, so the grain runs from -16 to 15.
            v += int(noise >> 27) - 16; // grain
            const int g = std::clamp(int(v), 0, 255);
            // Red is raised and blue lowered by 20 around the grey value, each clamped to 0..255.
            row[x] = qRgb(std::clamp(g + 20, 0, 255), g, std::clamp(g - 20, 0, 255));
        }
    }
    return image;
}

static std::int64_t statusField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The fields are in kB, so "VmRSS:   5120 kB" gives 5120 × 1024 bytes. The result is -1 when
    // the file or the field is missing.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(int(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

std::int64_t residentBytes()
{
    return statusField("VmRSS:");
}

std::int64_t peakResidentBytes()
{
    return statusField("VmHWM:");
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // When the file cannot be opened nothing happens, and the next peak reading still covers
    // earlier use.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void waitUntil(const std::function<bool()>& done, int pollMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(pollMs);
    // done() is checked once before the loop, so no wait happens when it already holds.
    if (!done())
        loop.exec();
}

int runBenchmarks(int argc, char** argv, bool needsDisplay)
{
    if (!needsDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

WorkFolder::WorkFolder()
{
    QDir::setCurrent(dir.path());
}

} // namespace BenchSupport
