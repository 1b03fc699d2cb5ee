#include "Draw.h"
#include "ImgBinaryEdit.h"
#include "JobPreviewItem.h"
#include "JobPreviewer.h"
#include "PGraphicsScene.h"
#include "RecordingPrompts.h"
#include "RenderForm.h"
#include "TestWorkFolder.h"
#include "ui_Draw.h"
#include "ui_ImgBinaryEdit.h"

#include <QGraphicsView>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

Q_DECLARE_METATYPE(GcodeJob::Route)

namespace {

// The main window in a temporary work folder with one picture placed on the bed.
struct Bench
{
    TestWorkFolder folder;
    RecordingPrompts prompts;
    Draw window;

    Bench()
    {
        window.show();
        for (auto [field, text] : {std::pair{window.form()->lineLaserOn, "M3 S255"},
                                   {window.form()->lineLaserOff, "M5"},
                                   {window.form()->lineTravel, "50"},
                                   {window.form()->lineCureSpeed, "10"}}) {
            field->setText(QString::fromLatin1(text));
            emit field->editingFinished();
        }
    }
    ~Bench() { window.binarisationEditor()->close(); }

    void place(GcodeJob::Route route, double x, double y, double width)
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter(&image).fillRect(QRect(10, 10, 100, 60), Qt::black);
        // Not in the work folder itself, which Open clears.
        QDir(folder.path()).mkdir("pictures");
        const QString path = folder.file("pictures/square.jpg");
        image.save(path, "JPEG", 95);
        prompts.fileAnswers << path;
        window.form()->file->click();
        BedDocument* bed = window.bedDocument();
        QCOMPARE(bed->count(), 1);
        const int id = bed->ids().first();
        QVERIFY(bed->setRoute({id}, route));
        QString refused;
        QVERIFY2(bed->setPlacement(id, ItemPlacement{QPointF(x, y), QSizeF(width, width * 80 / 120)}, &refused),
                 qPrintable(refused));
    }

    // The window's work (tracing, writing G-code) runs off its thread: wait for it.
    bool settled() const
    {
        return QTest::qWaitFor([this] { return !window.workRunning(); }, 30000);
    }

    JobPreviewItem* shownPreview() const
    {
        for (QGraphicsItem* item : window.workArea()->workScene()->items())
            if (item->type() == JobPreviewItem::Type)
                return static_cast<JobPreviewItem*>(item);
        return nullptr;
    }

    QPushButton* button(const char* name) const
    {
        return window.findChild<QPushButton*>(QString::fromLatin1(name));
    }
};

// Pictures that take as long as the test wants: each waits at a gate until the test lets it
// through, and notes its scale, its thread and whether it was still wanted then.
class SlowPictures
{
public:
    ~SlowPictures()
    {
        // Whatever a failed check left waiting ends before the notes go.
        gate.release(1000);
        QThreadPool::globalInstance()->waitForDone();
    }

    JobPreviewItem::PictureSource source()
    {
        return [this](const QRectF&, double scale, const std::function<bool()>& stillWanted) {
            note([&] {
                scales << scale;
                threads << QThread::currentThread();
            });
            gate.acquire();
            note([&] { wanted << stillWanted(); });
            QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::red);
            return picture;
        };
    }
    void letOneThrough() { gate.release(); }
    int begun()
    {
        int n = 0;
        note([&] { n = scales.size(); });
        return n;
    }

    QList<double> scales;
    QList<QThread*> threads;
    QList<bool> wanted;

private:
    template <typename F> void note(F f)
    {
        QMutexLocker lock(&mutex);
        f();
    }

    QSemaphore gate;
    QMutex mutex;
};

JobPreviewItem* previewIn(const QGraphicsScene& scene)
{
    for (QGraphicsItem* item : scene.items())
        if (item->type() == JobPreviewItem::Type)
            return static_cast<JobPreviewItem*>(item);
    return nullptr;
}

} // namespace

// Looking at a job before burning it: the toolpath over the item, the summary, and the bed.
class TestJobPreview : public QObject
{
    Q_OBJECT

private slots:
    void previewLiesOnTheItem_data();
    void previewLiesOnTheItem();
    void changesTakeThePreviewAway();
    void nothingToPreview();
    void jobsLeavingTheBedAsk_data();
    void jobsLeavingTheBedAsk();
    void exportThatCannotBePlacedKeepsWhatWasThere();
    void zoomingWhilePicturesAreSlow();
    void largeJobIsDrawnFromAPicture();
};

void TestJobPreview::previewLiesOnTheItem_data()
{
    QTest::addColumn<GcodeJob::Route>("route");
    QTest::addColumn<QRectF>("square");
    // The raster burns the dark square where it lies in the picture (1/12 to 11/12 across, 1/8
    // to 7/8 down); the outline route stretches the traced shapes to the width, keeping their
    // lowest point at the item's bottom.
    QTest::newRow("outline") << GcodeJob::Route::LaserOutline << QRectF(30, 44, 60, 36);
    QTest::newRow("black and white raster") << GcodeJob::Route::LaserBlackWhite << QRectF(35, 45, 50, 30);
}

void TestJobPreview::previewLiesOnTheItem()
{
    QFETCH(GcodeJob::Route, route);
    QFETCH(QRectF, square);
    Bench bench;
    bench.place(route, 30, 40, 60);
    bench.button("btnPreview")->click();
    QVERIFY(bench.settled());
    QVERIFY2(bench.prompts.messages.isEmpty(), qPrintable(bench.prompts.texts().join('\n')));
    JobPreviewItem* preview = bench.shownPreview();
    QVERIFY(preview);

    const QRectF burned = bench.window.jobPreview()->job().burnBounds().rect();
    const QRectF onScene = JobPreviewer::machineToScene(400).mapRect(burned);
    QVERIFY2(qAbs(onScene.left() - square.left()) < 1 && qAbs(onScene.right() - square.right()) < 1 &&
                 qAbs(onScene.top() - square.top()) < 1 && qAbs(onScene.bottom() - square.bottom()) < 1,
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(onScene.x())
                            .arg(onScene.y())
                            .arg(onScene.width())
                            .arg(onScene.height())));
    QVERIFY(preview->boundingRect().contains(square.adjusted(1, 1, -1, -1)));
    QVERIFY(bench.window.findChild<QLabel*>("labelJobSummary")->text().startsWith("Estimated time"));
}

void TestJobPreview::changesTakeThePreviewAway()
{
    Bench bench;
    bench.place(GcodeJob::Route::LaserOutline, 30, 40, 60);
    bench.button("btnPreview")->click();
    QVERIFY(bench.settled());
    QVERIFY(bench.shownPreview());
    bench.window.form()->lineCureSpeed->setText("12");
    QVERIFY(!bench.shownPreview());
    QVERIFY(bench.window.findChild<QLabel*>("labelJobSummary")->text().isEmpty());

    bench.button("btnPreview")->click();
    QVERIFY(bench.settled());
    bench.button("btnPreview")->click(); // again: one preview, not two
    QVERIFY(bench.settled());
    QVERIFY(bench.shownPreview());
    bench.window.form()->btndelete->click();
    QVERIFY(!bench.shownPreview());
}

void TestJobPreview::nothingToPreview()
{
    Bench bench;
    bench.button("btnPreview")->click();
    QCOMPARE(bench.prompts.texts(), QStringList{"Nothing to burn: open a picture first."});
    QVERIFY(!bench.shownPreview());
}

void TestJobPreview::jobsLeavingTheBedAsk_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("exported");
    QTest::newRow("inside") << 100.0 << false << false << true;
    QTest::newRow("beyond, declined") << 380.0 << false << true << false;
    QTest::newRow("beyond, agreed") << 380.0 << true << true << true;
}

void TestJobPreview::jobsLeavingTheBedAsk()
{
    QFETCH(double, x);
    QFETCH(bool, agree);
    QFETCH(bool, asked);
    QFETCH(bool, exported);
    Bench bench;
    bench.place(GcodeJob::Route::LaserOutline, x, 40, 60);
    bench.prompts.confirmAnswers << agree;
    bench.prompts.fileAnswers << bench.folder.file("job.gcode");
    bench.window.form()->btnExportGcode->click();
    QVERIFY(bench.settled());
    QCOMPARE(!bench.prompts.questions.isEmpty(), asked);
    if (asked)
        QVERIFY2(bench.prompts.questions.first().contains("beyond X 400"),
                 qPrintable(bench.prompts.questions.first()));
    QCOMPARE(QFile::exists(bench.folder.file("job.gcode")), exported);
}

void TestJobPreview::exportThatCannotBePlacedKeepsWhatWasThere()
{
    Bench bench;
    bench.place(GcodeJob::Route::LaserOutline, 100, 40, 60);
    // The name chosen is taken by a folder: the copy is made, but cannot take the name.
    const QString target = bench.folder.file("out/job.gcode");
    QVERIFY(QDir().mkpath(target));
    bench.folder.write("out/job.gcode/mine", "old");
    bench.prompts.fileAnswers << target;
    bench.window.form()->btnExportGcode->click();
    QVERIFY(bench.settled());
    QCOMPARE(bench.prompts.texts(),
             QStringList{QStringLiteral("Cannot write %1: Is a directory").arg(target)});
    QCOMPARE(bench.folder.read("out/job.gcode/mine"), QByteArray("old"));
    // Neither the copy nor the staged file is left behind.
    QCOMPARE(QDir(bench.folder.file("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"job.gcode"});
    QVERIFY(!QFile::exists(bench.folder.file("export.gcode")));
}

void TestJobPreview::zoomingWhilePicturesAreSlow()
{
    SlowPictures pictures;
    QGraphicsScene scene;
    auto* item = new JobPreviewItem;
    item->setPicture(QRectF(0, 0, 100, 50), pictures.source());
    scene.addItem(item);
    QGraphicsView view(&scene);
    view.resize(400, 300);
    view.centerOn(item);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(pictures.begun(), 1);

    // The window's thread goes on while the picture is being made.
    bool turned = false;
    QTimer::singleShot(0, &view, [&turned] { turned = true; });
    QTRY_VERIFY(turned);
    QCOMPARE(item->pictureScale(), 0.0);

    // Three zoom steps, each far enough to want a new picture, before the first is done: only
    // the last is made, and the first, no longer wanted, is dropped.
    for (int i = 0; i < 3; ++i) {
        view.scale(2, 2);
        view.viewport()->repaint();
    }
    QCOMPARE(pictures.begun(), 1);
    pictures.letOneThrough();
    QTRY_COMPARE(pictures.begun(), 2);
    QCOMPARE(item->pictureScale(), 0.0);
    pictures.letOneThrough();
    QTRY_VERIFY(!item->rendering());
    QCOMPARE(pictures.scales, (QList<double>{1, 8}));
    QCOMPARE(pictures.wanted, (QList<bool>{false, true}));
    QCOMPARE(item->pictureScale(), 8.0);
    for (QThread* thread : pictures.threads)
        QVERIFY(thread != view.thread());

    // Paints at a scale close to the one shown make nothing new.
    view.scale(1.2, 1.2);
    view.viewport()->repaint();
    QCOMPARE(pictures.begun(), 2);
}

void TestJobPreview::largeJobIsDrawnFromAPicture()
{
    TestWorkFolder folder;
    // Some 250,000 burning moves in a zigzag over 50 × 25 mm: more than a preview keeps.
    QByteArray gcode("M3 S255\nG1 F600\n");
    for (int row = 0; row < 250; ++row)
        for (int step = 0; step < 1000; ++step)
            gcode += "G1 X" + QByteArray::number((row % 2 ? 1000 - step : step) * 0.05, 'f', 2) + " Y" +
                     QByteArray::number(row * 0.1, 'f', 1) + "\n";
    folder.write("large.gcode", gcode);

    QGraphicsScene scene;
    JobPreviewer previewer(&scene);
    QString problem;
    QVERIFY2(previewer.load(folder.file("large.gcode"), GcodeReadSettings(), GcodePlanner::Settings(), &problem),
             qPrintable(problem));
    QVERIFY(previewer.job().isLarge());
    previewer.place(400);
    JobPreviewItem* item = previewIn(scene);
    QVERIFY(item);
    QGraphicsView view(&scene);
    view.resize(400, 300);
    view.centerOn(item);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(item->pictureScale() > 0, 30000);

    // A picture being made when the job is read anew reads the job as it was.
    view.scale(4, 4);
    view.viewport()->repaint();
    QVERIFY(item->rendering());
    previewer.clear();
    folder.write("large.gcode", "M5\n");
    QVERIFY(previewer.load(folder.file("large.gcode"), GcodeReadSettings(), GcodePlanner::Settings(), &problem));
    QVERIFY(!previewer.job().isLarge());
}

QTEST_MAIN(TestJobPreview)
#include "tst_job_preview.moc"
