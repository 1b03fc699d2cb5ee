// The work area under the virtual X server with the real OpenGL viewport: a resize step of a
// picture item made from a 4000 x 3000 JPEG (against decoding that JPEG once, which is what
// a step costs when the file is read again), and a full repaint with 20 placed items and
// both rulers (against a repaint of the empty bed), and a repaint with a raster job's preview
// shown over a placed picture (the picture of its burned area at the view's scale).
#include "BenchSupport.h"
#include "Graph.h"
#include "JobPreviewItem.h"
#include "PGraphicsScene.h"
#include "PixmapItem.h"
#include "RenderForm.h"

#include <QApplication>
#include <QFile>
#include <QGLWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>

namespace {

QString bigJpeg()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath("photo.jpg");
        BenchSupport::photoLike(4000, 3000).save(file, "JPEG", 90);
        return file;
    }();
    return path;
}

void BM_ReferenceDecodeJpeg(benchmark::State& state)
{
    const QString file = bigJpeg();
    for (auto _ : state)
        benchmark::DoNotOptimize(QImage(file).constBits());
}

void BM_PictureResizeStep(benchmark::State& state)
{
    RenderForm form;
    form.resize(1200, 900);
    form.show();
    QApplication::processEvents();
    form.AddFile(bigJpeg());
    auto* item = qgraphicsitem_cast<PixmapItem*>(form.workScene()->items().value(0));
    double width = 4000;
    auto* viewport = form.view()->viewport();
    for (auto _ : state) {
        width = width > 4400 ? 3600 : width + 7;
        item->ResetRect(QRectF(0, 0, width, width * 0.75));
        viewport->repaint();
    }
}

void BM_RepaintEmptyBed(benchmark::State& state)
{
    RenderForm form;
    form.resize(1200, 900);
    form.show();
    QApplication::processEvents();
    for (auto _ : state)
        form.view()->viewport()->repaint();
}

void BM_Repaint20Items(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile svg(dir.filePath("d.svg"));
    svg.open(QIODevice::WriteOnly);
    QByteArray body;
    for (int i = 0; i < 200; ++i)
        body += "<circle cx='" + QByteArray::number(5 + (i * 37) % 90) + "' cy='" +
                QByteArray::number(5 + (i * 53) % 60) +
                "' r='3' fill='none' stroke='black' stroke-width='0.5'/>";
    svg.write(
        "<svg xmlns='http://www.w3.org/2000/svg' width=\"100mm\" height=\"70mm\" viewBox=\"0 0 100 70\">" +
        body + "</svg>");
    svg.close();
    BenchSupport::photoLike(800, 600).save(dir.filePath("p.jpg"), "JPEG", 90);

    RenderForm form;
    form.resize(1200, 900);
    form.show();
    QApplication::processEvents();
    for (int i = 0; i < 10; ++i) {
        form.AddFile(dir.filePath("d.svg"));
        form.AddFile(dir.filePath("p.jpg"));
    }
    int k = 0;
    for (QGraphicsItem* item : form.workScene()->items()) {
        item->setPos(20 + (k % 5) * 150, 20 + (k / 5) * 120);
        item->setScale(1.0);
        ++k;
    }
    form.workScene()->items().value(0)->setSelected(true);
    for (auto _ : state)
        form.view()->viewport()->repaint();
    state.counters["items"] = form.workScene()->items().size();
}

void BM_RepaintWithRasterPreview(benchmark::State& state)
{
    RenderForm form;
    form.resize(1200, 900);
    form.show();
    QApplication::processEvents();
    form.AddFile(bigJpeg());
    form.workScene()->items().value(0)->setScale(0.1);
    auto* preview = new JobPreviewItem;
    std::atomic<int> made{0};
    // A dithered burn of 400 x 300 scene units, made at whatever scale the view asks.
    preview->setPicture(QRectF(0, 0, 400, 300), [&made](const QRectF& area, double scale,
                                                        const std::function<bool()>&) {
        ++made;
        QImage picture(QSize(int(area.width() * scale), int(area.height() * scale)), QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = ((x * 7 + y * 13) % 5) < 2 ? qRgba(200, 30, 30, 255) : 0;
        }
        return picture;
    });
    form.workScene()->addItem(preview);
    // The picture is made off the window's thread: the repaints are measured once it is shown.
    form.view()->viewport()->repaint();
    while (preview->pictureScale() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (auto _ : state)
        form.view()->viewport()->repaint();
    state.counters["pictures_made"] = made.load();
}

} // namespace

BENCHMARK(BM_ReferenceDecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureResizeStep)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RepaintEmptyBed)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Repaint20Items)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RepaintWithRasterPreview)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv, true);
}
