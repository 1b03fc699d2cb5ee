// Reading a job back: the time estimate of a 20-megapixel dithered raster print file (about
// 220 MB), planned as Marlin and as GRBL plan it, against a plain read of the same bytes; the
// estimate of a power raster of 0.1 mm pieces, the planner's busiest case, against a plain read
// of its bytes; the preview against the time the generator takes to write it, and the preview of
// an outline job of 100,000 segments.
#include "BenchSupport.h"
#include "Bitmap2Gcode.h"
#include "GcodeEstimate.h"
#include "IniSettings.h"
#include "MachineProfile.h"
#include "RasterImage.h"
#include "ToolpathPreview.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The work folder and the files in it live for the whole run: writing 600 MB takes seconds.
BenchSupport::WorkFolder& folder()
{
    static BenchSupport::WorkFolder work;
    return work;
}

const QImage& dithered()
{
    static const QImage picture = RasterImage::errorDiffused(BenchSupport::photoLike(5480, 3650));
    return picture;
}

// Writes the raster body as Start does; returns the seconds it took.
double makeRasterFile(const QString& path)
{
    folder();
    IniSettings::setConfig("laser_on", "M3 S255");
    IniSettings::setConfig("laser_off", "M5");
    IniSettings::setConfig("crue_speed", "20");
    IniSettings::setConfig("travel_speed", "80");
    QElapsedTimer clock;
    clock.start();
    Bitmap2Gcode generator;
    generator.originX = 10.5;
    generator.originY = 20;
    generator.ExportBlackPix(dithered(), path, 0.05);
    return clock.nsecsElapsed() / 1e9;
}

// Where the raster job lies on the bed, in mm.
QRectF jobArea()
{
    return QRectF(10.5, 20, dithered().width() * 0.05, dithered().height() * 0.05);
}

const QString& rasterFile()
{
    static const QString path = [] {
        const QString p = QFileInfo("raster.gcode").absoluteFilePath();
        makeRasterFile(p);
        return p;
    }();
    return path;
}

GcodeReadSettings laserSettings()
{
    GcodeReadSettings settings;
    settings.toolOnCommands << "M3 S255";
    settings.toolOffCommands << "M5";
    return settings;
}

// An outline job: 1,000 closed outlines of 100 segments each, as the vector route writes them.
const QString& outlineFile()
{
    static const QString path = [] {
        folder();
        const QString p = QFileInfo("outline.gcode").absoluteFilePath();
        QFile out(p);
        out.open(QIODevice::WriteOnly);
        QByteArray text = "G21\nG90\n";
        for (int shape = 0; shape < 1000; ++shape) {
            const double cx = 20 + (shape % 40) * 9, cy = 20 + (shape / 40) * 9, r = 4;
            text += "M107\nG0 X" + QByteArray::number(cx + r, 'f', 1) + " Y" +
                    QByteArray::number(cy, 'f', 1) + " Z0.0 F3000.0\nG1 F600.0 \nM106 S255\n";
            for (int i = 1; i <= 100; ++i) {
                const double a = i * 2 * 3.14159265358979 / 100;
                text += "G1 X" + QByteArray::number(cx + r * std::cos(a), 'f', 1) + " Y" +
                        QByteArray::number(cy + r * std::sin(a), 'f', 1) + " Z0.0 \n";
            }
        }
        text += "M107\n";
        out.write(text);
        return p;
    }();
    return path;
}

// A power raster as the power route writes it for GRBL: 4,000 lines of 1,000 pieces of 0.1 mm,
// each with its own power, the beam switched on once.
const QString& powerFile()
{
    static const QString path = [] {
        folder();
        const QString p = QFileInfo("power.gcode").absoluteFilePath();
        QFile out(p);
        out.open(QIODevice::WriteOnly);
        out.write("G21\nG90\nG1 F6000\nM4 S0\n");
        for (int row = 0; row < 4000; ++row) {
            const bool back = row % 2 == 1;
            QByteArray text = "G0 X" + QByteArray::number(back ? 102 : 8) + " Y" +
                              QByteArray::number(row * 0.1, 'f', 1) + "\n";
            for (int i = 0; i <= 1000; ++i) {
                const int x = back ? 1000 - i : i;
                text += "G1 X" + QByteArray::number(10 + x * 0.1, 'f', 1) + " S" +
                        QByteArray::number((x * 7 + row) % 1000) + "\n";
            }
            out.write(text);
        }
        out.write("M5\n");
        return p;
    }();
    return path;
}

GcodePlanner::Settings grblPlanner()
{
    return GcodePlanner::Settings::of(MachineProfile().resolved(Firmware::Grbl));
}

void readWhole(benchmark::State& state, const QString& path)
{
    std::vector<char> block(4 << 20);
    qint64 bytes = 0;
    for (auto _ : state) {
        QFile in(path);
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        qint64 n = 0, sum = 0;
        while ((n = in.read(block.data(), qint64(block.size()))) > 0) {
            bytes += n;
            sum += block[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(bytes);
}

void estimateWhole(benchmark::State& state, const QString& path, const GcodePlanner::Settings& planner)
{
    qint64 bytes = 0;
    double extra = 0;
    GcodeEstimate estimate;
    for (auto _ : state) {
        const std::int64_t before = BenchSupport::residentBytes();
        BenchSupport::resetPeak();
        QString error;
        GcodeEstimate::ofFile(path, laserSettings(), planner, &estimate, &error);
        extra = double(std::max<std::int64_t>(0, BenchSupport::peakResidentBytes() - before));
        bytes += QFileInfo(path).size();
    }
    state.SetBytesProcessed(bytes);
    state.counters["file_MB"] = QFileInfo(path).size() / 1e6;
    state.counters["lines_M"] = estimate.lines() / 1e6;
    state.counters["peak_extra_MB"] = extra / 1e6;
    state.counters["estimate_h"] = estimate.seconds() / 3600;
}

void BM_ReferenceRead(benchmark::State& state)
{
    readWhole(state, rasterFile());
}

void BM_Estimate(benchmark::State& state)
{
    estimateWhole(state, rasterFile(), GcodePlanner::Settings());
}

void BM_EstimateGrbl(benchmark::State& state)
{
    estimateWhole(state, rasterFile(), grblPlanner());
}

void BM_ReferenceReadPower(benchmark::State& state)
{
    readWhole(state, powerFile());
}

void BM_EstimatePowerGrbl(benchmark::State& state)
{
    estimateWhole(state, powerFile(), grblPlanner());
}

void BM_MakeRasterFile(benchmark::State& state)
{
    const QString path = QFileInfo("made.gcode").absoluteFilePath();
    for (auto _ : state)
        state.SetIterationTime(makeRasterFile(path));
    QFile::remove(path);
}

// Ready to show: the file read once (moves, estimate, sanity), then the picture of its burned
// area at the resolution of a full-screen view.
void BM_PreviewRaster(benchmark::State& state)
{
    const QString& path = rasterFile();
    double extra = 0, pictureMB = 0;
    for (auto _ : state) {
        const std::int64_t before = BenchSupport::residentBytes();
        BenchSupport::resetPeak();
        ToolpathPreview preview;
        ToolpathPreview::Options options;
        options.read = laserSettings();
        // The view shows the placed picture whole on a full-HD screen.
        options.pictureArea = jobArea();
        options.picturePixelsPerMm = std::min(1920 / jobArea().width(), 1080 / jobArea().height());
        QString error;
        preview.load(path, options, &error);
        const QImage picture = preview.loadedPicture(ToolpathPreview::burnColour, &error);
        benchmark::DoNotOptimize(picture.constBits());
        pictureMB = picture.sizeInBytes() / 1e6;
        extra = double(std::max<std::int64_t>(0, BenchSupport::peakResidentBytes() - before));
    }
    state.counters["peak_extra_MB"] = extra / 1e6;
    state.counters["view_picture_MB"] = pictureMB;
    state.counters["job_picture_MB"] = dithered().sizeInBytes() / 1e6;
}

// A zoom: the picture of a tenth of the job's width at the screen's resolution, read again.
void BM_PreviewZoom(benchmark::State& state)
{
    ToolpathPreview preview;
    ToolpathPreview::Options options;
    options.read = laserSettings();
    QString error;
    preview.load(rasterFile(), options, &error);
    const QRectF area(jobArea().center(), jobArea().size() / 10);
    for (auto _ : state) {
        const QImage picture =
            preview.picture(area, 1920 / area.width(), ToolpathPreview::burnColour, 0, &error);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void BM_PreviewOutline(benchmark::State& state)
{
    const QString& path = outlineFile();
    qint64 segments = 0;
    for (auto _ : state) {
        ToolpathPreview preview;
        QString error;
        preview.load(path, ToolpathPreview::Options(), &error);
        const QVector<QLineF> scene =
            ToolpathPreview::toScene(preview.burnSegments(), QTransform(1, 0, 0, -1, 0, 400));
        benchmark::DoNotOptimize(scene.constData());
        segments = preview.segmentCount();
    }
    state.counters["segments"] = double(segments);
}

} // namespace

BENCHMARK(BM_ReferenceRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Estimate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EstimateGrbl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReferenceReadPower)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EstimatePowerGrbl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MakeRasterFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_PreviewRaster)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreviewZoom)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PreviewOutline)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
