// The black-and-white raster of a 100 x 100 mm dithered photo at 10 lines per mm on GRBL: the
// body as it is written now (the laser switched on once, the power on each move) beside the
// body of the per-run style (M3 and M5 around every dark run), each file's size and the motion
// time the estimate gives it. The benchmark's own time is writing the new body.
#include "AreaResampler.h"
#include "BenchSupport.h"
#include "Dithering.h"
#include "GcodeEstimate.h"
#include "RasterGcodeWriter.h"

#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

// 1000 x 1000 pixels of 0.1 mm, error-diffused.
const QImage& dithered()
{
    static const QImage picture = [] {
        GreyPlane plane = AreaResampler::resampled(BenchSupport::photoLike(3000, 3000), QSize(1000, 1000));
        Dithering::apply(plane, Dithering::Kind::ErrorDiffusion);
        return plane.toPicture();
    }();
    return picture;
}

RasterGcodeSettings settings(Firmware firmware, const QString& on)
{
    RasterGcodeSettings s;
    s.machine.firmware = firmware;
    s.machine.laserOnSetting = on;
    s.machine.laserOffSetting = "M5";
    s.travelFeed = 6000;
    s.burnFeed = 3000;
    return s;
}

bool write(const RasterGcodeSettings& s, const QString& path)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) &&
           RasterGcodeWriter(s, RasterGcodeWriter::Templates()).write(dithered(), 0.1, 50, 50, &out);
}

GcodeEstimate estimated(const QString& path, const QString& on)
{
    GcodeReadSettings read;
    read.toolOnCommands << on;
    read.toolOffCommands << "M5";
    // Both files run on the same GRBL laser: the planner stops at every M3/M5 of the per-run style.
    MachineProfile grbl;
    grbl.firmwareSetting = Firmware::Grbl;
    GcodeEstimate estimate;
    QString error;
    GcodeEstimate::ofFile(path, read, GcodePlanner::Settings::of(grbl.resolved(Firmware::Grbl)), &estimate,
                          &error);
    return estimate;
}

void BM_GrblBlackWhiteBody(benchmark::State& state)
{
    BenchSupport::WorkFolder folder;
    // The per-run style: what a GRBL laser with "M3 S1000" and "M5" was given before.
    const QString old = QFileInfo("per-run.gcode").absoluteFilePath();
    if (!write(settings(Firmware::Marlin, "M3 S1000"), old)) {
        state.SkipWithError("the per-run body could not be written");
        return;
    }
    const QString now = QFileInfo("grbl.gcode").absoluteFilePath();
    for (auto _ : state) {
        if (!write(settings(Firmware::Grbl, "M4"), now)) {
            state.SkipWithError("the body could not be written");
            return;
        }
    }
    const GcodeEstimate newTime = estimated(now, "M4");
    const GcodeEstimate oldTime = estimated(old, "M3 S1000");
    state.counters["new_MB"] = QFileInfo(now).size() / 1e6;
    state.counters["per_run_MB"] = QFileInfo(old).size() / 1e6;
    state.counters["size_ratio"] = double(QFileInfo(now).size()) / double(QFileInfo(old).size());
    state.counters["new_motion_s"] = newTime.seconds();
    state.counters["per_run_motion_s"] = oldTime.seconds();
    state.counters["time_ratio"] = newTime.seconds() / oldTime.seconds();
}

} // namespace

BENCHMARK(BM_GrblBlackWhiteBody)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
