// From pressing Start to the first command on the wire for a 20-megapixel photo on the raster
// route, step by step: the body (decoding the prepared picture and writing its runs), the
// print file assembly, and loading the file into the sender's reader up to its first command.
// Reference: copying the finished print file, the same bytes, in the same run.
#include "BenchSupport.h"
#include "GSendModel.h"
#include "GcodeJob.h"
#include "IniSettings.h"
#include "PrintFile.h"
#include "RasterImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

// The work folder of a prepared raster job, made once.
const BenchSupport::WorkFolder& preparedJob()
{
    static BenchSupport::WorkFolder* folder = [] {
        auto* f = new BenchSupport::WorkFolder;
        IniSettings::setConfig("laser_on", "M3 S255");
        IniSettings::setConfig("laser_off", "M5");
        IniSettings::setConfig("crue_speed", "20");
        IniSettings::setConfig("travel_speed", "80");
        // Burned at the picture's own resolution (5472 pixels over 200 mm) without overscan,
        // so the body is the full-size run raster these figures have always measured.
        IniSettings::write(IniSettings::sliceFile, IniSettings::sliceGroup, "lines_per_mm", 27.36);
        IniSettings::setConfig("overscan", "0");
        RasterImage::errorDiffused(BenchSupport::photoLike(5472, 3648)).save("black_white.jpg", "JPEG", 100);
        QFile("start.gm").open(QIODevice::WriteOnly);
        QFile("end.gm").open(QIODevice::WriteOnly);
        return f;
    }();
    return *folder;
}

GcodeJob::Fields rasterFields()
{
    GcodeJob::Fields fields;
    fields.route = GcodeJob::Route::LaserBlackWhite;
    fields.width = "200";
    fields.sourceWidth = 5472;
    fields.offset = QPointF(10, 20);
    fields.settings = JobSettings::fromConfig(QDir::current());
    return fields;
}

void BM_BodyGeneration(benchmark::State& state)
{
    preparedJob();
    for (auto _ : state)
        GcodeJob::writeBody(QDir::current(), rasterFields(), nullptr);
    state.counters["body_MB"] = double(QFileInfo("local.gcode").size()) / 1e6;
}

void BM_PrintFileAssembly(benchmark::State& state)
{
    preparedJob();
    if (!QFile::exists("local.gcode"))
        GcodeJob::writeBody(QDir::current(), rasterFields(), nullptr);
    for (auto _ : state)
        PrintFile::assemble("start.gm", "local.gcode", "end.gm", "printfile", nullptr);
}

void BM_LoadModelToFirstCommand(benchmark::State& state)
{
    preparedJob();
    if (!QFile::exists("printfile"))
        GcodeJob::make(QDir::current(), "printfile", rasterFields(), nullptr);
    GSendModel model;
    for (auto _ : state) {
        model.Reset();
        model.LoadFile("printfile");
        benchmark::DoNotOptimize(model.NextCommand());
    }
}

void BM_StartToFirstCommand(benchmark::State& state)
{
    preparedJob();
    GSendModel model;
    for (auto _ : state) {
        GcodeJob::make(QDir::current(), "printfile", rasterFields(), nullptr);
        model.Reset();
        model.LoadFile("printfile");
        benchmark::DoNotOptimize(model.NextCommand());
    }
}

void BM_ReferenceCopyPrintFile(benchmark::State& state)
{
    preparedJob();
    if (!QFile::exists("printfile"))
        GcodeJob::make(QDir::current(), "printfile", rasterFields(), nullptr);
    for (auto _ : state) {
        QFile::remove("copy");
        QFile::copy("printfile", "copy");
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo("printfile").size());
}

} // namespace

BENCHMARK(BM_ReferenceCopyPrintFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BodyGeneration)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrintFileAssembly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadModelToFirstCommand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartToFirstCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
