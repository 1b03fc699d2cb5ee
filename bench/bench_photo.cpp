// Photo engraving on a 24-megapixel photograph: the whole dither command for every kind
// beside ImageMagick's Floyd-Steinberg on the same picture, resampling to the burn resolution
// beside a plain copy, and the power body of a 100 x 100 mm burn in MB/s with its memory.
#include "AreaResampler.h"
#include "BenchSupport.h"
#include "Dithering.h"
#include "PhotoBurn.h"
#include "PowerRasterWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

const QImage& photo()
{
    static const QImage picture = BenchSupport::photoLike(6000, 4000);
    return picture;
}

// The photo as a JPEG file, written once into a folder that lives as long as the program.
const QString& photoFile()
{
    static BenchSupport::WorkFolder folder;
    static const QString path = [] {
        const QString p = QFileInfo("photo.jpg").absoluteFilePath();
        photo().save(p, "JPEG", 95);
        return p;
    }();
    return path;
}

bool run(const QString& program, const QStringList& arguments, benchmark::State& state)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        state.SkipWithError(qPrintable(program + ": " + process.readAllStandardError()));
        return false;
    }
    return true;
}

// The reference: ImageMagick's Floyd-Steinberg to a black-and-white picture.
void BM_ImageMagickFloydSteinberg(benchmark::State& state)
{
    const QString convert = QStandardPaths::findExecutable("convert");
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const QString in = photoFile();
    const QString out = QFileInfo(in).absolutePath() + "/magick.png";
    for (auto _ : state)
        if (!run(convert, {in, "-colorspace", "gray", "-dither", "FloydSteinberg", "-monochrome", out},
                 state))
            break;
}

// The whole command, from reading the JPEG to writing the picture.
void BM_DitherCommand(benchmark::State& state)
{
    const Dithering::Kind kind = Dithering::kinds().value(int(state.range(0)));
    state.SetLabel(Dithering::key(kind).toStdString());
    const QString in = photoFile();
    const QString out = QFileInfo(in).absolutePath() + "/ours.png";
    for (auto _ : state)
        if (!run(QStringLiteral(QUORVEX_CLI), {"dither", in, out, "--method", Dithering::key(kind)}, state))
            break;
}

// Only the dithering of the grey plane, without reading or writing files.
void BM_DitherPlane(benchmark::State& state)
{
    const Dithering::Kind kind = Dithering::kinds().value(int(state.range(0)));
    state.SetLabel(Dithering::key(kind).toStdString());
    const GreyPlane grey = GreyPlane::fromPicture(photo());
    for (auto _ : state) {
        GreyPlane plane = grey;
        Dithering::apply(plane, kind, 127);
        benchmark::DoNotOptimize(plane.pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(grey.pixels.size()));
}

void BM_ReferenceCopy(benchmark::State& state)
{
    const QImage& source = photo();
    for (auto _ : state) {
        QImage copy(source.size(), source.format());
        std::memcpy(copy.bits(), source.constBits(), size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(copy.bits());
    }
    state.SetBytesProcessed(state.iterations() * source.sizeInBytes());
}

// 100 mm at 10 lines per mm: 1000 x 667 pixels.
void BM_ResampleToBurnResolution(benchmark::State& state)
{
    const BurnResolution r = BurnResolution::forJob(photo().size(), 100, 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(AreaResampler::resampled(photo(), r.size).pixels.data());
    state.SetBytesProcessed(state.iterations() * photo().sizeInBytes());
}

// 100 x 100 mm at 10 lines per mm: the resampled picture is 1000 x 1000 grey pixels.
void BM_PowerBody(benchmark::State& state)
{
    BenchSupport::WorkFolder folder;
    const GreyPlane plane = AreaResampler::resampled(BenchSupport::photoLike(3000, 3000), QSize(1000, 1000));
    PowerRasterSettings settings;
    settings.machine.firmware = Firmware::Grbl;
    settings.machine.laserOffSetting = "M5";
    settings.machine.overscan = 2;
    settings.travelFeed = 4800;
    settings.burnFeed = 1200;
    const PowerRasterWriter writer(settings);
    qint64 written = 0;
    double extraMemory = 0;
    for (auto _ : state) {
        const std::int64_t before = BenchSupport::residentBytes();
        BenchSupport::resetPeak();
        QFile out("power.gcode");
        out.open(QIODevice::WriteOnly | QIODevice::Text);
        writer.write(plane, 0.1, 10, 20, &out);
        out.close();
        extraMemory = std::max(extraMemory, double(BenchSupport::peakResidentBytes() - before));
        written += QFileInfo("power.gcode").size();
    }
    state.SetBytesProcessed(written);
    state.counters["gcode_MB"] = double(written) / state.iterations() / 1e6;
    state.counters["peak_extra_MB"] = extraMemory / 1e6;
    state.counters["grey_picture_MB"] = double(plane.pixels.size()) / 1e6;
    state.counters["rgb32_picture_MB"] = double(plane.pixels.size()) * 4 / 1e6;
}

void allKinds(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < Dithering::kinds().size(); ++i)
        b->Arg(i);
}

} // namespace

BENCHMARK(BM_ImageMagickFloydSteinberg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DitherCommand)->Apply(allKinds)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DitherPlane)->Apply(allKinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleToBurnResolution)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerBody)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
