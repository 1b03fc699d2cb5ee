// The whole `quorvexworkshop-cli trace` command on a 4000 x 3000 bitmap of 5,000 shapes, whole
// processes from start to exit. Reference: Debian's `potrace -s` on the same bitmap as PBM,
// run alternately with it in the same loop so that both see the same machine.
#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

// Wobbly blobs on a 100 x 50 grid, every third with a hole: outlines of 15 to 30 curves each,
// like the letters and marks of a scanned drawing.
QString shapesBitmap()
{
    // The lambda runs only on the first call, so the drawing is done once. The bitmap goes to
    // shapes.pbm in the current working directory, and every later call returns the same absolute
    // path.
    static const QString path = [] {
        QImage picture(4000, 3000, QImage::Format_Mono);
        picture.setColor(0, qRgb(255, 255, 255));
        picture.setColor(1, qRgb(0, 0, 0));
        picture.fill(0);
        QImage canvas(picture.size(), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        p.setPen(Qt::NoPen);
        // A fixed seed draws the same blobs on every run, so each run traces the same bitmap.
        std::mt19937 random(2024);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int row = 0; row < 50; ++row) {
            for (int column = 0; column < 100; ++column) {
                // Each blob sits in a cell 40 wide and 60 tall, with a jitter of up to 4 pixels
                // across and 8 down. For example, the blob at row 0, column 0 is centred between x
                // 16 and 24 and between y 22 and 38.
                const QPointF centre(column * 40 + 20 + (unit(random) - 0.5) * 8,
                                     row * 60 + 30 + (unit(random) - 0.5) * 16);
                // The base radius is 12 to 18. The five factors below each lie between 0.88 and
                // 1.12, so the outline's radius ranges from about 0.53 to 1.76 times the base.
                const double radius = 12 + 6 * unit(random);
                double amplitude[5], phase[5];
                for (int k = 0; k < 5; ++k) {
                    amplitude[k] = 0.12 * unit(random);
                    phase[k] = 6.283 * unit(random);
                }
                QPainterPath blob;
                // There are 145 points, and step 144 brings t back to a full turn, which closes
                // the outline where it began.
                for (int step = 0; step <= 144; ++step) {
                    const double t = step * 6.283185307 / 144;
                    double r = radius;
                    for (int k = 0; k < 5; ++k)
                        r *= 1 + amplitude[k] * std::sin((k + 2) * t + phase[k]);
                    const QPointF point = centre + QPointF(r * std::cos(t), 1.4 * r * std::sin(t));
                    step == 0 ? blob.moveTo(point) : blob.lineTo(point);
                }
                // The blob index is row * 100 + column, so every third blob gets a hole. For
                // example, row 0 has holes at columns 0, 3 and 6, and row 1 has its first at
                // column 2 (index 102).
                if ((row * 100 + column) % 3 == 0)
                    blob.addEllipse(centre, radius * 0.3, radius * 0.4);
                // Under the odd-even rule the inner ellipse is covered twice, so it stays white as
                // a hole.
                blob.setFillRule(Qt::OddEvenFill);
                p.fillPath(blob, Qt::black);
            }
        }
        p.end();
        const QString file = QStringLiteral("shapes.pbm");
        canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(file, "PBM");
        return QFileInfo(file).absoluteFilePath();
    }();
    return path;
}

// Returns the wall-clock seconds from start to exit, including process start-up. It returns -1 if
// the process runs past 600 s, crashes or exits with a non-zero code.
double runSeconds(const QString& program, const QStringList& args)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

void BM_TraceCommandAgainstPotrace(benchmark::State& state)
{
    static BenchSupport::WorkFolder folder;
    const QString bitmap = shapesBitmap();
    const QString potrace = QStandardPaths::findExecutable(QStringLiteral("potrace"));
    if (potrace.isEmpty()) {
        state.SkipWithError("potrace is not installed (scripts/install-deps installs it)");
        return;
    }
    double ours = 0, reference = 0;
    for (auto _ : state) {
        // Within each iteration potrace runs first and the trace command second, so the two
        // alternate.
        const double r = runSeconds(potrace, {"-s", bitmap, "-o", "potrace.svg"});
        const double o = runSeconds(QStringLiteral(QUORVEX_CLI), {"trace", bitmap, "traced.svg"});
        if (r < 0 || o < 0) {
            state.SkipWithError("a command failed");
            return;
        }
        reference += r;
        ours += o;
        // Only the trace command's time is reported as the iteration time; potrace's time appears
        // in the counters alone.
        state.SetIterationTime(o);
    }
    state.counters["potrace_ms"] = 1000 * reference / double(state.iterations());
    state.counters["trace_ms"] = 1000 * ours / double(state.iterations());
    // A ratio above 1 means the trace command is slower; for example, 900 ms against 600 ms gives
    // 1.5.
    state.counters["ratio"] = ours / reference;
    // This is the size of the SVG written by the last iteration.
    state.counters["svg_MB"] = double(QFileInfo("traced.svg").size()) / 1e6;
}

} // namespace

BENCHMARK(BM_TraceCommandAgainstPotrace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
