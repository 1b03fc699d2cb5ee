// The job of a whole bed of ten 20-megapixel photos (grey rasters at 10 lines per mm, 100 × 70 mm
// each) and ten traced drawings: how soon a streamed job publishes its first bytes against the
// time of the whole job, and the peak memory of the whole bed's job against that of its largest
// single item, both measured in the same run. QUORVEX_BENCH_BED_MEGAPIXELS scales the photos down
// (e.g. 5) on a small machine.
#include "BedJob.h"
#include "BenchSupport.h"
#include "PreparedPicture.h"
#include "TracedDrawing.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>

#include <atomic>
#include <cmath>
#include <thread>

#include <benchmark/benchmark.h>

namespace {

constexpr int photos = 10, drawings = 10;

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// The bed, made once: photos that differ in a corner, drawings traced at different levels.
const BedJob::Request& bedRequest()
{
    static BedJob::Request request;
    if (!request.order.isEmpty())
        return request;
    const double megapixels = qEnvironmentVariableIsSet("QUORVEX_BENCH_BED_MEGAPIXELS")
                                  ? qEnvironmentVariable("QUORVEX_BENCH_BED_MEGAPIXELS").toDouble()
                                  : 20;
    const int width = int(std::sqrt(megapixels * 1e6 * 1.5)), height = width * 2 / 3;
    const QImage photo = BenchSupport::photoLike(width, height);
    int id = 0;
    for (int i = 0; i < photos; ++i) {
        QImage marked = photo;
        QPainter(&marked).fillRect(0, 0, 40 * (i + 1), 40, Qt::black);
        BedItem item;
        item.id = ++id;
        item.name = QStringLiteral("photo%1.jpg").arg(i);
        item.source.format = "jpeg";
        item.source.bytes = encoded(marked, "JPEG");
        item.route = GcodeJob::Route::LaserGrey;
        item.preparation.linesPerMm = 10;
        item.placement.position = QPointF(110 * (i % 5), 80 * (i / 5));
        item.placement.size = QSizeF(100, 70);
        request.bed.items.push_back(item);
    }
    const QImage small = PreparedPicture::asSource(photo.scaled(1368, 912));
    for (int i = 0; i < drawings; ++i) {
        TracedDrawing traced;
        traced.trace(PreparedPicture::rendered(small, false, 60 + 12 * i));
        BenchSupport::WorkFolder folder;
        QString error;
        traced.save("drawing.svg", &error);
        QFile file("drawing.svg");
        file.open(QIODevice::ReadOnly);
        BedItem item;
        item.id = ++id;
        item.name = QStringLiteral("drawing%1.svg").arg(i);
        item.source.kind = ItemSource::Kind::Drawing;
        item.source.format = "svg";
        item.source.bytes = file.readAll();
        item.route = GcodeJob::Route::LaserOutline;
        item.placement.position = QPointF(110 * (i % 5), 200 + 80 * (i / 5));
        item.placement.size = QSizeF(100, 70);
        request.bed.items.push_back(item);
    }
    for (const BedItem& item : request.bed.items)
        request.order << item.id;
    request.settings.burnSpeed = "40";
    request.settings.travelSpeed = "100";
    request.machine.bedWidth = request.machine.bedHeight = 1000;
    request.seed = 1;
    return request;
}

// (a) Streamed: the time to the first published bytes against the time of the whole job.
void BM_BedStream(benchmark::State& state)
{
    const BedJob::Request& request = bedRequest();
    BenchSupport::WorkFolder work;
    double first = 0, whole = 0;
    for (auto _ : state) {
        auto growing = std::make_shared<GrowingFile>(QDir(work.path()).filePath("bed.gcode"));
        QElapsedTimer clock;
        clock.start();
        std::thread maker([&] { BedJob::stream(QDir(work.path()), request, growing); });
        growing->waitBeyond(0, 600000);
        first = clock.elapsed() / 1000.0;
        maker.join();
        whole = clock.elapsed() / 1000.0;
        if (!growing->finished())
            state.SkipWithError(qPrintable(growing->failure()));
    }
    state.counters["first_bytes_s"] = first;
    state.counters["whole_s"] = whole;
    state.counters["first_over_whole"] = first / whole;
}

// (b) The peak resident memory of the whole bed's job against that of its largest item's job
// alone (a photo), each from a reset peak.
void BM_BedMemory(benchmark::State& state)
{
    const BedJob::Request& request = bedRequest();
    BenchSupport::WorkFolder work;
    double single = 0, bed = 0;
    for (auto _ : state) {
        BedJob::Request one = request;
        one.order = {request.order.first()};
        QString error;
        BenchSupport::resetPeak();
        const std::int64_t base = BenchSupport::residentBytes();
        if (!BedJob::make(QDir(work.path()), one, "one.gcode", &error))
            state.SkipWithError(qPrintable(error));
        single = double(BenchSupport::peakResidentBytes() - base);
        BenchSupport::resetPeak();
        const std::int64_t bedBase = BenchSupport::residentBytes();
        if (!BedJob::make(QDir(work.path()), request, "bed.gcode", &error))
            state.SkipWithError(qPrintable(error));
        bed = double(BenchSupport::peakResidentBytes() - bedBase);
    }
    state.counters["single_item_peak_MB"] = single / 1e6;
    state.counters["whole_bed_peak_MB"] = bed / 1e6;
    state.counters["bed_over_single"] = bed / single;
}

} // namespace

BENCHMARK(BM_BedStream)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BedMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
