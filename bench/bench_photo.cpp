// Photo engraving on a 24-megapixel photograph: the whole dither command for every kind
// beside ImageMagick's Floyd-Steinberg on the same picture, the dithered picture saved as PNG at
// each zlib level beside its size at the best one, resampling to the burn resolution beside a
// plain copy, and the power body of a 100 x 100 mm burn in MB/s with its memory.
#include "AreaResampler.h"
#include "BenchSupport.h"
#include "Dithering.h"
#include "PhotoBurn.h"
#include "PowerRasterWriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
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

// A picture saved as PNG at zlib level (Qt takes 0 to 100 and maps it to zlib's 0 to 9).
QByteArray pngAtLevel(const QImage& picture, int level)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression((level * 91 + 8) / 9);
    writer.write(picture);
    return bytes;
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
    state.counters["file_MB"] = QFileInfo(out).size() / 1e6;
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
    state.counters["file_MB"] = QFileInfo(out).size() / 1e6;
    // The default kind's file, and Floyd-Steinberg's as the reference writes it, beside the same
    // picture at zlib's best compression (a minute each).
    if (kind == Dithering::Kind::ErrorDiffusion || kind == Dithering::Kind::FloydSteinberg)
        state.counters["size_to_best"] =
            double(QFileInfo(out).size()) / double(pngAtLevel(QImage(out), 9).size());
}

// The dithered photo (error diffusion, as the dither command writes it by default) saved at each
// zlib level: its size beside the size at level 9, which the time of each level buys.
void BM_DitheredPngLevel(benchmark::State& state)
{
    const int level = int(state.range(0));
    static const QImage dithered = [] {
        GreyPlane plane = GreyPlane::fromPicture(photo());
        Dithering::apply(plane, Dithering::Kind::ErrorDiffusion, 127);
        return plane.toCompactPicture();
    }();
    static const qint64 best = pngAtLevel(dithered, 9).size();
    qint64 size = 0;
    for (auto _ : state)
        size = pngAtLevel(dithered, level).size();
    state.counters["file_MB"] = size / 1e6;
    state.counters["size_to_best"] = double(size) / double(best);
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
BENCHMARK(BM_DitheredPngLevel)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DitherPlane)->Apply(allKinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleToBurnResolution)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerBody)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
