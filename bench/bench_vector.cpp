// The vector route: tracing against Debian's potrace command on the same bitmap, and the
// SVG-to-G-code conversion at two sizes to show how its time grows.
#include "BenchSupport.h"
#include "QxPotrace.h"
#include "SharedEmitterSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// 4000 x 3000 black shapes on white: discs, rings, bars and letters.
const QImage& shapesPicture()
{
    // The picture is built once and shared by BM_TraceOurs and pbmFile, so both tracers read the
    // same pixels.
    static const QImage picture = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        QRandomGenerator random(42);
        // The shapes cycle by i % 4: i = 0 is an ellipse, 1 a ring, 2 a bar, and 3 the text.
        for (int i = 0; i < 1500; ++i) {
            const QPointF c(random.bounded(4000), random.bounded(3000));
            // bounded(40) returns 0 to 39, so r is 5 to 44.
            const double r = 5 + random.bounded(40);
            // The pen and brush are reset for each shape because a ring leaves the brush white and
            // the text leaves a 3-pixel pen behind.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            switch (i % 4) {
            case 0:
                p.drawEllipse(c, r, r * 0.7);
                break;
            case 1:
                p.drawEllipse(c, r, r);
                p.setBrush(Qt::white);
                p.drawEllipse(c, r / 2, r / 2);
                break;
            case 2:
                // The bar's top-left corner is at the centre point; it is 2r wide and r/3 tall.
                p.drawRect(QRectF(c, QSizeF(r * 2, r / 3)));
                break;
            default:
                p.setPen(QPen(Qt::black, 3));
                p.setFont(QFont("DejaVu Sans", int(r)));
                p.drawText(c, QStringLiteral("Qw"));
            }
        }
        return image;
    }();
    return picture;
}

QString pbmFile()
{
    static const QString path = [] {
        const QString file =
            QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/quorvex-bench.pbm";
        shapesPicture().convertToFormat(QImage::Format_Mono).save(file, "PBM");
        return file;
    }();
    return path;
}

void BM_TraceOurs(benchmark::State& state)
{
    QxPotrace tracer;
    tracer.setBezierPrecision(10);
    int outlines = 0;
    for (auto _ : state) {
        // The same tracer is reused across iterations, so the counter reports the outlines from
        // the last trace.
        tracer.trace(shapesPicture());
        outlines = tracer.polygons().size();
    }
    state.counters["outlines"] = outlines;
}

// Reference: the potrace command reading the same bitmap and writing SVG.
void BM_TracePotraceCommand(benchmark::State& state)
{
    const QString file = pbmFile();
    const QString potrace = QStandardPaths::findExecutable("potrace");
    if (potrace.isEmpty()) {
        state.SkipWithError("the potrace command is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        // The SVG goes to /dev/null, so only reading, tracing and writing are timed; the exit
        // status is not checked.
        process.start(potrace, {"-s", "-o", "/dev/null", file});
        process.waitForFinished(-1);
    }
}

// paths closed paths of segmentsPerPath cubic segments each (half of them curved).
QString drawing(int paths, int segmentsPerPath)
{
    const QString file = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                         QString("/quorvex-bench-%1.svg").arg(paths);
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(
        "<svg xmlns='http://www.w3.org/2000/svg' width='1000mm' height='1000mm' viewBox='0 0 1000 1000'>\n");
    QRandomGenerator random(7);
    for (int i = 0; i < paths; ++i) {
        // The viewBox maps 1000 units to 1000 mm, so the radius is 2 to 8 mm.
        const double cx = random.bounded(1000.0), cy = random.bounded(1000.0), r = 2 + random.bounded(6.0);
        QByteArray d = "<path d='M" + QByteArray::number(cx + r) + " " + QByteArray::number(cy);
        for (int k = 1; k <= segmentsPerPath; ++k) {
            // The angle steps by a full turn divided by segmentsPerPath, and the last k lands back
            // on the start angle. With 40 segments the step is 9°, giving 20 straight lines at odd
            // k and 20 quadratic curves at even k.
            const double a = 2 * M_PI * k / segmentsPerPath;
            const QByteArray x = QByteArray::number(cx + r * std::cos(a), 'f', 3);
            const QByteArray y = QByteArray::number(cy + r * std::sin(a), 'f', 3);
            if (k % 2)
                d += " L" + x + " " + y;
            else
                d += " Q" + QByteArray::number(cx + 1.1 * r * std::cos(a - M_PI / segmentsPerPath), 'f', 3) +
                     " " + QByteArray::number(cy + 1.1 * r * std::sin(a - M_PI / segmentsPerPath), 'f', 3) +
                     " " + x + " " + y;
        }
        out.write(d + "Z'/>\n");
    }
    out.write("</svg>\n");
    return file;
}

void BM_SvgToGcode(benchmark::State& state)
{
    const int paths = int(state.range(0));
    const QByteArray input = QFile::encodeName(drawing(paths, 40));
    const QByteArray output = QFile::encodeName(
        QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/quorvex-bench.gcode");
    // The emitter is set up through static calls, so these settings hold for every convert call
    // below.
    SvgPathEmitter::resetSettings();
    SvgPathEmitter::setGcodeWidth(300);
    SvgPathEmitter::setLaserText("M3 S255\n");
    // The progress lines would swamp the report.
    std::fflush(stdout);
    // The stdout descriptor is kept before stdout is redirected and restored afterwards. Flushing
    // before each switch sends buffered text to the stream it was meant for.
    const int savedStdout = ::dup(STDOUT_FILENO);
    std::freopen("/dev/null", "w", stdout);
    for (auto _ : state)
        SvgPathEmitter::convert(input.constData(), output.constData(), 1);
    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    // For example, 2500 paths of 40 segments give 100000 segments per conversion.
    state.counters["segments"] = paths * 40;
    state.SetItemsProcessed(state.iterations() * paths * 40);
}

} // namespace

// Each benchmark repeats for at least 3 seconds.
BENCHMARK(BM_TraceOurs)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_TracePotraceCommand)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SvgToGcode)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
