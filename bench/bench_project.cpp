// Saving and opening a project of ten 20-megapixel photos (JPEG sources) and ten traced
// drawings, against the reference of copying the same source bytes to files in the same run.
// Each iteration times the three one after the other, so the ratios compare like with like; the
// processor time is reported beside the wall time, which other work on the machine stretches.
#include "BenchSupport.h"
#include "BedDocument.h"
#include "PreparedPicture.h"
#include "TracedDrawing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <ctime>
#include <memory>

#include <benchmark/benchmark.h>

namespace {

constexpr int photos = 10, drawings = 10;

// The sources as files in the work folder, made once: ten photos that differ in a corner, and
// ten drawings traced from the photo at different levels.
const QStringList& sourceFiles()
{
    // Removed at exit with everything in it: the run leaves some 400 MB there.
    static BenchSupport::WorkFolder folder;
    static QStringList files;
    if (!files.isEmpty())
        return files;
    const QImage photo = BenchSupport::photoLike(5472, 3648);
    for (int i = 0; i < photos; ++i) {
        QImage marked = photo;
        QPainter(&marked).fillRect(0, 0, 40 * (i + 1), 40, Qt::black);
        files << QStringLiteral("photo%1.jpg").arg(i);
        marked.save(files.back(), "JPEG", 90);
    }
    const QImage small = PreparedPicture::asSource(photo.scaled(1368, 912));
    for (int i = 0; i < drawings; ++i) {
        TracedDrawing traced;
        traced.trace(PreparedPicture::rendered(small, false, 60 + 12 * i));
        QString error;
        files << QStringLiteral("drawing%1.svg").arg(i);
        traced.save(files.back(), &error);
    }
    return files;
}

BedDocument& bed()
{
    static BedDocument document;
    if (!document.isEmpty())
        return document;
    document.setLimits(BedLimits{250, QSizeF(2000, 2000)});
    for (int i = 0; i < sourceFiles().size(); ++i) {
        QString error;
        ItemSource source = ItemSource::fromFile(sourceFiles()[i], document.limits(), &error);
        BedItem item = BedItem::fromSource(std::move(source), sourceFiles()[i], document.limits());
        item.placement = ItemPlacement::fitted(item.source.naturalSize(), document.limits().bed,
                                               QPointF(110 * (i % 10), 80 * (i / 10)), 100);
        if (document.add(item, &error) == 0)
            qFatal("%s", qPrintable(error));
    }
    return document;
}

// Wall and processor time of one step, in ms.
struct Stopwatch
{
    QElapsedTimer wall;
    std::clock_t processor = std::clock();

    Stopwatch() { wall.start(); }
    void addTo(double* wallMs, double* processorMs)
    {
        *wallMs += double(wall.nsecsElapsed()) / 1e6;
        *processorMs += double(std::clock() - processor) * 1000.0 / CLOCKS_PER_SEC;
        wall.restart();
        processor = std::clock();
    }
};

void BM_ProjectSaveAndOpenAgainstCopy(benchmark::State& state)
{
    const QStringList& files = sourceFiles();
    BedDocument& saved = bed();
    double copy = 0, save = 0, open = 0, copyCpu = 0, saveCpu = 0, openCpu = 0;
    qint64 sourceBytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < files.size(); ++i)
            QFile::remove(QStringLiteral("copy%1").arg(i));
        QFile::remove("bed.qwproj");
        Stopwatch watch;
        sourceBytes = 0;
        for (int i = 0; i < files.size(); ++i) {
            QFile in(files[i]), out(QStringLiteral("copy%1").arg(i));
            in.open(QIODevice::ReadOnly);
            out.open(QIODevice::WriteOnly);
            const QByteArray bytes = in.readAll();
            sourceBytes += out.write(bytes);
        }
        watch.addTo(&copy, &copyCpu);

        QString error;
        if (!saved.saveProject("bed.qwproj", &error))
            state.SkipWithError(qPrintable(error));
        watch.addTo(&save, &saveCpu);

        // Timed until the bed is there; letting it go afterwards is no part of opening.
        auto opened = std::make_unique<BedDocument>();
        opened->setLimits(saved.limits());
        if (!opened->openProject("bed.qwproj", &error))
            state.SkipWithError(qPrintable(error));
        watch.addTo(&open, &openCpu);
        benchmark::DoNotOptimize(opened->count());
        opened.reset();
    }
    const double n = double(state.iterations());
    state.counters["copy_ms"] = copy / n;
    state.counters["save_ms"] = save / n;
    state.counters["open_ms"] = open / n;
    state.counters["save_vs_copy"] = save / copy;
    state.counters["open_vs_copy"] = open / copy;
    state.counters["save_vs_copy_cpu"] = saveCpu / copyCpu;
    state.counters["open_vs_copy_cpu"] = openCpu / copyCpu;
    state.counters["sources_MB"] = double(sourceBytes) / 1e6;
    qint64 photoBytes = 0;
    for (const QString& file : files)
        photoBytes += file.endsWith(".jpg") ? QFileInfo(file).size() : 0;
    state.counters["photos_MB"] = double(photoBytes) / 1e6;
    state.counters["project_MB"] = double(QFileInfo("bed.qwproj").size()) / 1e6;
}

} // namespace

BENCHMARK(BM_ProjectSaveAndOpenAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
