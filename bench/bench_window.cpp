// How long the window's event loop goes unserved while the outline route runs on a noisy
// 20-megapixel photo (tracing, the path order's trials, the G-code and the print file) through
// the window's work runner. A timer asks to fire every 5 ms and records the longest gap between
// two of its turns. Reference: the same timer on an idle event loop, in the same run.
#include "BenchSupport.h"
#include "GcodeJob.h"
#include "PreparedPicture.h"
#include "WorkProgress.h"
#include "WorkRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>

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
    double longestGapMs() const { return longest; }

private:
    QTimer timer;
    QElapsedTimer clock;
    double longest = 0;
};

// The prepared picture of the job, made once in a folder removed at exit (it grows to 400 MB).
void prepareOutlineJob()
{
    static BenchSupport::WorkFolder folder;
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
                return GcodeJob::traceFinishedPicture(work, errorText, JobSettings().maxPictureMegapixels, progress) &&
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

} // namespace

BENCHMARK(BM_ReferenceIdleLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WindowDuringOutlineRoute)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
