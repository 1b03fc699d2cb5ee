// The raster route on a 24-megapixel photograph: a threshold slider step, the grey
// rendering and the raster G-code, each against a plain copy of the same picture; the raster
// G-code also against writing the same bytes to a file, for Marlin's body and GRBL's.
#include "BenchSupport.h"
#include "Bitmap2Gcode.h"
#include "ImgBinaryEdit.h"
#include "IniSettings.h"
#include "RasterImage.h"
#include "ui_ImgBinaryEdit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace {

// Built on the first call and kept for the whole run, so every benchmark here measures the same
// 6000 x 4000 picture without paying to generate it.
const QImage& photo()
{
    static const QImage picture = BenchSupport::photoLike(6000, 4000);
    return picture;
}

// The reference the other figures are read against: one memcpy of the picture into a fresh image
// of the same size and format, counted as sizeInBytes per iteration.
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

void BM_SliderStep(benchmark::State& state)
{
    BenchSupport::WorkFolder folder;
    photo().save("photo.bmp");
    ImgBinaryEdit editor;
    editor.resize(1093, 671);
    editor.show();
    // Lets the shown editor handle its pending events before the picture is loaded and the slider
    // is timed.
    QApplication::processEvents();
    editor.SetImage(QFileInfo("photo.bmp").absoluteFilePath());
    QSlider* slider = editor.form()->horizontalSlider;
    int level = 0;
    for (auto _ : state) {
        // Steps by 7 modulo 256 so each step sets a new threshold: 0, 7, ..., 252, then 3. Because
        // 7 and 256 share no factor, every level is reached in time.
        level = (level + 7) % 256;
        slider->setSliderPosition(level);
        // setSliderPosition emits sliderMoved only while the slider is held down, so the signal a
        // drag would send is emitted here by hand.
        emit slider->sliderMoved(level);
    }
}

void BM_GrayScalePicture(benchmark::State& state)
{
    Bitmap2Gcode generator;
    for (auto _ : state)
        benchmark::DoNotOptimize(generator.GrayScalePicture(photo()).constBits());
    // Throughput is counted in bytes of the input photo, the same measure as the reference copy.
    state.SetBytesProcessed(state.iterations() * photo().sizeInBytes());
}

// The raster G-code written in each firmware's style, kept for the reference below.
QString exportFile(bool grbl)
{
    // Static, so the exported files outlive BM_ExportBlackPix and are still there for
    // BM_WriteSameBytes to read.
    static BenchSupport::WorkFolder folder;
    return folder.path() + (grbl ? "/grbl.gcode" : "/marlin.gcode");
}

void BM_ExportBlackPix(benchmark::State& state)
{
    const bool grbl = state.range(0) == 1;
    state.SetLabel(grbl ? "GRBL" : "Marlin");
    const QString file = exportFile(grbl);
    QDir::setCurrent(QFileInfo(file).path()); // the settings file is read from there
    IniSettings::setConfig("firmware", grbl ? "grbl" : "marlin");
    IniSettings::setConfig("laser_on", grbl ? "M4" : "M3 S255");
    IniSettings::setConfig("laser_off", "M5");
    IniSettings::setConfig("crue_speed", "20");
    IniSettings::setConfig("travel_speed", "80");
    // Dithered once before the loop, so the timed part is only the G-code export.
    const QImage dithered = RasterImage::errorDiffused(photo());
    const double pictureBytes = double(dithered.sizeInBytes());
    qint64 written = 0;
    double extraMemory = 0;
    for (auto _ : state) {
        // Each iteration reads resident memory and resets the peak first, so the peak minus this
        // value is what the export alone added.
        const std::int64_t before = BenchSupport::residentBytes();
        BenchSupport::resetPeak();
        Bitmap2Gcode generator;
        generator.originX = 10.5;
        generator.originY = 20;
        generator.ExportBlackPix(dithered, file, 0.05);
        // Clamped at zero and overwritten each time, so the counter holds the last iteration's
        // figure.
        extraMemory = double(std::max<std::int64_t>(0, BenchSupport::peakResidentBytes() - before));
        written += QFileInfo(file).size();
    }
    state.SetBytesProcessed(written);
    state.counters["gcode_MB"] = double(written) / state.iterations() / 1e6;
    state.counters["peak_extra_MB"] = extraMemory / 1e6;
    state.counters["picture_MB"] = pictureBytes / 1e6;
}

// The reference of the raster G-code's speed: the same bytes written to a file in the same blocks.
void BM_WriteSameBytes(benchmark::State& state)
{
    const bool grbl = state.range(0) == 1;
    state.SetLabel(grbl ? "GRBL" : "Marlin");
    QFile in(exportFile(grbl));
    if (!in.open(QIODevice::ReadOnly)) {
        state.SkipWithError("run BM_ExportBlackPix first");
        return;
    }
    const QByteArray bytes = in.readAll();
    // Written in 1 MiB blocks; std::min trims the last one, so a 2.5 MiB file goes out as 1, 1 and
    // 0.5 MiB.
    constexpr int block = 1 << 20;
    for (auto _ : state) {
        QFile out(QFileInfo(exportFile(grbl)).path() + "/copy.gcode");
        out.open(QIODevice::WriteOnly);
        for (int at = 0; at < bytes.size(); at += block)
            out.write(bytes.constData() + at, std::min(block, bytes.size() - at));
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

BENCHMARK(BM_ReferenceCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GrayScalePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBlackPix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
// Registered after BM_ExportBlackPix, whose files it reads; if those files are missing, it skips
// with an error.
BENCHMARK(BM_WriteSameBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
