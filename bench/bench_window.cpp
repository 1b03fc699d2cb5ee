// How long the window's event loop goes unserved while the window's long work runs: the outline
// route on a noisy 20-megapixel photo (tracing, the path order's trials, the G-code and the print
// file) through the window's work runner; zooming the preview of a large print file (each zoom
// step wants a picture that reads the whole file); the editor's Finish on a 24-megapixel photo.
// A timer asks to fire every 5 ms and records the longest gap between two of its turns.
// Reference: the same timer on an idle event loop, in the same run.
//
// The print file of the zoom is 500 MB; QUORVEX_BENCH_PREVIEW_MB sets another size.
#include "BenchSupport.h"
#include "GcodeJob.h"
#include "ImgBinaryEdit.h"
#include "JobPreviewItem.h"
#include "JobPreviewer.h"
#include "PreparedPicture.h"
#include "WorkProgress.h"
#include "WorkRunner.h"
#include "ui_ImgBinaryEdit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int tickMs = 5;

// Records the longest time between two turns of a timer that asks for one every tickMs.
class LatencyProbe
{
public:
    LatencyProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(tickMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, clock.nsecsElapsed() / 1e6);
            clock.restart();
        });
        clock.start();
        timer.start();
    }
    // Counts the gap still open: work that ends the measured loop from inside a long stall
    // leaves no turn after it.
    double longestGapMs() const { return std::max(longest, clock.nsecsElapsed() / 1e6); }

private:
    QTimer timer;
    QElapsedTimer clock;
    double longest = 0;
};

// The benchmarks' files, in a folder removed at exit.
void enterWorkFolder()
{
    static BenchSupport::WorkFolder folder;
    Q_UNUSED(folder);
}

// The prepared picture of the job, made once (the print file grows to 400 MB).
void prepareOutlineJob()
{
    enterWorkFolder();
    static const bool prepared = [] {
        const QImage photo = BenchSupport::photoLike(5472, 3648);
        PreparedPicture::save(PreparedPicture::rendered(photo, false, 128), "black_white.jpg", "JPEG",
                              nullptr);
        QFile("start.gm").open(QIODevice::WriteOnly);
        QFile("end.gm").open(QIODevice::WriteOnly);
        return true;
    }();
    Q_UNUSED(prepared);
}

GcodeJob::Fields outlineFields()
{
    GcodeJob::Fields fields;
    fields.route = GcodeJob::Route::LaserOutline;
    fields.width = "200";
    fields.seed = 1;
    fields.machine.laserOnSetting = "M3 S255";
    fields.machine.laserOffSetting = "M5";
    fields.settings.burnSpeed = "20";
    fields.settings.travelSpeed = "80";
    return fields;
}

void BM_ReferenceIdleLoop(benchmark::State& state)
{
    for (auto _ : state) {
        LatencyProbe probe;
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["longest_gap_ms"] = probe.longestGapMs();
    }
}

void BM_WindowDuringOutlineRoute(benchmark::State& state)
{
    prepareOutlineJob();
    QWidget window;
    window.resize(800, 600);
    window.show();
    WorkRunner runner(&window);
    const QDir work(QDir::currentPath());
    const GcodeJob::Fields fields = outlineFields();
    for (auto _ : state) {
        LatencyProbe probe;
        QEventLoop loop;
        bool finished = false;
        QString problem;
        runner.start(
            "Outline route",
            [work, fields](WorkProgress* progress, QString* errorText) {
                return GcodeJob::traceFinishedPicture(work, errorText, JobSettings().maxPictureMegapixels,
                                                      progress) &&
                       GcodeJob::make(work, "printfile", fields, errorText, {}, nullptr, progress);
            },
            [&](WorkRunner::Outcome outcome, const QString& errorText) {
                finished = outcome == WorkRunner::Outcome::Finished;
                problem = errorText;
                loop.quit();
            });
        loop.exec();
        if (!finished) {
            state.SkipWithError(qPrintable(problem));
            return;
        }
        state.counters["longest_gap_ms"] = probe.longestGapMs();
    }
    state.counters["printfile_MB"] = double(QFile("printfile").size()) / 1e6;
}

// A power raster like the one the power route writes, 200 mm wide with a line every 0.05 mm and
// a new power every 0.05 mm, as many lines as make about `megabytes`. Returns the burned area in
// mm (its lowest X and Y at 0).
QRectF writeLargePrintFile(const QString& path, qint64 megabytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QRectF();
    out.write("G21\nG90\nG1 F3000\nM3 S0\n");
    const int steps = 4000;
    int row = 0;
    for (; out.size() < megabytes * 1'000'000; ++row) {
        QByteArray line = "G0 X" + QByteArray::number(row % 2 ? 200 : 0) + " Y" +
                          QByteArray::number(row * 0.05, 'f', 2) + "\n";
        for (int i = 1; i <= steps; ++i) {
            const int x = row % 2 ? steps - i : i;
            line += "G1 X" + QByteArray::number(x * 0.05, 'f', 2) + " S" +
                    QByteArray::number(1 + (x * 7 + row * 13) % 255) + "\n";
        }
        out.write(line);
    }
    out.write("M5\n");
    return QRectF(0, 0, 200, (row - 1) * 0.05);
}

void BM_WindowWhileZoomingLargePreview(benchmark::State& state)
{
    enterWorkFolder();
    const qint64 megabytes = qEnvironmentVariableIsSet("QUORVEX_BENCH_PREVIEW_MB")
                                 ? qEnvironmentVariableIntValue("QUORVEX_BENCH_PREVIEW_MB")
                                 : 500;
    const QRectF area = writeLargePrintFile("preview.gcode", megabytes);
    QGraphicsScene scene;
    JobPreviewer previewer(&scene);
    QString problem;
    if (area.isEmpty() || !previewer.load("preview.gcode", GcodeReadSettings(), GcodePlanner::Settings(), &problem)) {
        state.SkipWithError(qPrintable(problem));
        return;
    }
    QGraphicsView view(&scene);
    view.resize(800, 600);
    view.show();
    for (auto _ : state) {
        previewer.place(area.height());
        JobPreviewItem* item = nullptr;
        for (QGraphicsItem* shown : scene.items())
            if (shown->type() == JobPreviewItem::Type)
                item = static_cast<JobPreviewItem*>(shown);
        view.resetTransform();
        view.centerOn(item);
        // The first picture, at one pixel per mm, is there before the zoom begins.
        BenchSupport::waitUntil([item] { return item->pictureScale() > 0; }, tickMs);

        // Four wheel steps in of 2× each, 50 ms apart, as a user would turn the wheel; over when
        // the picture for the last one is shown.
        constexpr int steps = 4;
        const double wanted = std::min(std::pow(2.0, steps), std::sqrt(JobPreviewItem::largestPicturePixels /
                                                                       (area.width() * area.height())));
        BenchSupport::resetPeak();
        const qint64 before = BenchSupport::residentBytes();
        QElapsedTimer clock;
        clock.start();
        LatencyProbe probe;
        int zoomed = 0;
        QTimer wheel;
        wheel.setInterval(50);
        QObject::connect(&wheel, &QTimer::timeout, [&] {
            view.scale(2, 2);
            if (++zoomed == steps)
                wheel.stop();
        });
        wheel.start();
        BenchSupport::waitUntil([&] { return zoomed == steps && item->pictureScale() >= wanted * 0.999; },
                                tickMs);
        state.counters["longest_gap_ms"] = probe.longestGapMs();
        state.counters["until_shown_ms"] = clock.elapsed();
        state.counters["peak_growth_MB"] = double(BenchSupport::peakResidentBytes() - before) / 1e6;
        previewer.clear();
    }
    state.counters["printfile_MB"] = double(QFile("preview.gcode").size()) / 1e6;
    QFile::remove("preview.gcode");
}

void BM_WindowDuringFinish24MP(benchmark::State& state)
{
    enterWorkFolder();
    ImgBinaryEdit editor;
    editor.resize(800, 600);
    editor.show();
    editor.SetPicture(BenchSupport::photoLike(6000, 4000));
    emit editor.form()->horizontalSlider->sliderMoved(128);
    for (auto _ : state) {
        LatencyProbe probe;
        QEventLoop loop;
        QObject::connect(&editor, &ImgBinaryEdit::SigBlackWhite, &loop, &QEventLoop::quit);
        QTimer::singleShot(20, editor.form()->btnFinish, &QPushButton::click);
        loop.exec();
        state.counters["longest_gap_ms"] = probe.longestGapMs();
        // The next round prepares the picture again, as after a slider step.
        emit editor.form()->horizontalSlider->sliderMoved(128);
    }
    state.counters["picture_MB"] = double(QFile("black_white.jpg").size()) / 1e6;
}

} // namespace

BENCHMARK(BM_ReferenceIdleLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowDuringOutlineRoute)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowWhileZoomingLargePreview)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowDuringFinish24MP)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
