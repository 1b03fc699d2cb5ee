#include "BedFixtures.h"
#include "BedJob.h"
#include "FirmwareCheck.h"
#include "GcodeBurnReader.h"
#include "PictureJob.h"
#include "TestWorkFolder.h"
#include "WorkProgress.h"

#include <QtTest>

// The job of a whole bed: each item burned with its own settings and placement, in order, the
// tool off and a travel between items, made whole or streamed while it is written.
class TestBedJob : public QObject
{
    Q_OBJECT

private slots:
    void itemsInOrder_data();
    void itemsInOrder();
    void placement_data();
    void placement();
    void sameAsSingleJob();
    void streamPublishesEarly();
    void cancelStops();
    void corruptItemNamed();

private:
    BedJob::Request request(std::vector<BedItem> items, Firmware firmware = Firmware::Marlin) const;
};

namespace {

// A picture w × h pixels, white, with the black rectangle dark.
ItemSource pictureWith(QSize size, const QRect& dark)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).fillRect(dark, Qt::black);
    ItemSource source;
    QBuffer buffer(&source.bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    source.format = "png";
    return source;
}

QRectF boundsOf(const QList<QLineF>& lines)
{
    QRectF r;
    for (const QLineF& l : lines)
        r = r.united(QRectF(l.p1(), l.p2()).normalized().adjusted(0, 0, 1e-9, 1e-9));
    return r;
}

} // namespace

BedJob::Request TestBedJob::request(std::vector<BedItem> items, Firmware firmware) const
{
    BedJob::Request r;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].id = int(i) + 1;
        r.order << items[i].id;
    }
    r.bed.items = std::move(items);
    r.settings.burnSpeed = "20";
    r.settings.travelSpeed = "50";
    r.settings.photo.linesPerMm = 1;
    r.machine.firmware = firmware;
    r.machine.firmwareSetting = firmware;
    r.seed = 7;
    return r;
}

void TestBedJob::itemsInOrder_data()
{
    QTest::addColumn<Firmware>("firmware");
    QTest::newRow("Marlin") << Firmware::Marlin;
    QTest::newRow("GRBL") << Firmware::Grbl;
}

// A raster and an outline of their own speeds, powers and passes: each burns with its own feed
// and power in its own stretch of the file, the outline's paths twice, the tool off and a travel
// to the second item between them, and the firmware takes every line.
void TestBedJob::itemsInOrder()
{
    QFETCH(Firmware, firmware);
    BedItem raster = BedFixtures::item("photo.png", BedFixtures::picture(), GcodeJob::Route::LaserBlackWhite,
                                       QRectF(10, 20, 40, 30));
    raster.speed = 40;
    raster.power = 100;
    raster.preparation.linesPerMm = 2;
    BedItem outline = BedFixtures::item("frame.svg", BedFixtures::drawing("M10 10 H90 V90 H10 Z"),
                                        GcodeJob::Route::LaserOutline, QRectF(60, 5, 25.5, 25.5));
    outline.speed = 10;
    outline.power = 200;
    outline.passes = 2;
    const BedJob::Request r = request({raster, outline}, firmware);
    TestWorkFolder work;
    QString error;
    QVERIFY2(BedJob::make(QDir(work.path()), r, "bed.gcode", &error), qPrintable(error));
    const QByteArray gcode = work.read("bed.gcode");
    QVERIFY(gcode.endsWith(";end\n"));
    const FirmwareCheck::Finding finding = FirmwareCheck::ofText(gcode, r.machine);
    QVERIFY2(finding.ok(), qPrintable(finding.text()));

    MachineProfile laser = r.machine;
    // The outline's lower-left corner on the machine: 5 mm below the top of a 400 mm bed, 25.5 high.
    const QByteArray travel = "\nG0 X60 Y369.5 F3000\n";
    const int between = gcode.indexOf(travel);
    QVERIFY(between > 0);
    const QByteArray first = gcode.left(between), second = gcode.mid(between + travel.size());
    QVERIFY(first.endsWith(laser.offCommands().join('\n').toLatin1()));

    // Read back as the machine runs them: the power and feed of every burned stretch.
    auto burns = [&](const QByteArray& part, int power, double feed, QRectF area) {
        GcodeBurnReader reader;
        reader.run(part, firmware == Firmware::Grbl ? "M4" : laser.toolOn().split(' ')[0], laser.toolOff());
        QVERIFY(!reader.burned.isEmpty());
        for (int p : reader.burnedPower)
            QVERIFY(p == power || p == -1);
        QVERIFY2(part.contains(" S" + QByteArray::number(power)), part.left(400).constData());
        QVERIFY(part.contains("F" + QByteArray::number(feed)));
        const QRectF burned = boundsOf(reader.burned);
        QVERIFY2(area.adjusted(-0.6, -0.6, 0.6, 0.6).contains(burned), qPrintable(QString("%1 %2 %3 %4")
            .arg(burned.left()).arg(burned.top()).arg(burned.right()).arg(burned.bottom())));
    };
    // On the machine, Y up from the bed's bottom edge: y becomes 400 - y - height.
    burns(first, 100, 2400, QRectF(10, 350, 40, 30));
    burns(second, 200, 600, QRectF(60, 369.5, 25.5, 25.5));
    // Two passes: the outline's body twice, as it is.
    const QByteArray body = second.left(second.lastIndexOf("\n;end"));
    QCOMPARE(body.left(body.size() / 2), body.mid(body.size() / 2));
}

void TestBedJob::placement_data()
{
    QTest::addColumn<bool>("drawing");
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<QPointF>("expected"); // the centre of the dark corner, machine mm
    // A 40 × 20 mm source at (10, 10) on a 400 mm bed whose top-left 10 × 10 mm is dark; on the
    // machine, Y up from the bed's bottom edge, its lower-left corner lies at (10, 390 - height).
    // Mirrored goes left to right, then the turns clockwise.
    for (bool drawing : {false, true}) {
        const char* kind = drawing ? "drawing" : "picture";
        QTest::addRow("%s as it is", kind) << drawing << 0 << false << QPointF(15, 385);
        QTest::addRow("%s turned once", kind) << drawing << 1 << false << QPointF(25, 385);
        QTest::addRow("%s turned twice", kind) << drawing << 2 << false << QPointF(45, 375);
        QTest::addRow("%s mirrored", kind) << drawing << 0 << true << QPointF(45, 385);
        QTest::addRow("%s mirrored, turned once", kind) << drawing << 1 << true << QPointF(25, 355);
    }
}

void TestBedJob::placement()
{
    QFETCH(bool, drawing);
    QFETCH(int, turns);
    QFETCH(bool, mirrored);
    QFETCH(QPointF, expected);
    const ItemSource source = drawing ? BedFixtures::drawing("M0 0 H10 V10 H0 Z", 40, 20)
                                      : pictureWith(QSize(40, 20), QRect(0, 0, 10, 10));
    const QSizeF size = turns % 2 ? QSizeF(20, 40) : QSizeF(40, 20);
    BedItem item = BedFixtures::item("corner", source,
                                     drawing ? GcodeJob::Route::LaserOutline : GcodeJob::Route::LaserBlackWhite,
                                     QRectF(QPointF(10, 10), size));
    item.placement.quarterTurns = turns;
    item.placement.mirrored = mirrored;
    item.preparation.linesPerMm = 4;
    TestWorkFolder work;
    QString error;
    const BedJob::Request r = request({item});
    QVERIFY2(BedJob::make(QDir(work.path()), r, "bed.gcode", &error), qPrintable(error));
    GcodeBurnReader reader;
    reader.run(work.read("bed.gcode"), "M106", "M107");
    const QRectF burned = boundsOf(reader.burned);
    QVERIFY2(QLineF(burned.center(), expected).length() < 1,
             qPrintable(QString("centre %1, %2").arg(burned.center().x()).arg(burned.center().y())));
    QVERIFY(burned.width() > 8 && burned.width() < 11 && burned.height() > 8 && burned.height() < 11);
}

// One item on the bed burns where the single job burns it, placed at the same position.
void TestBedJob::sameAsSingleJob()
{
    const ItemSource source = pictureWith(QSize(60, 40), QRect(5, 10, 20, 15));
    BedItem item = BedFixtures::item("tag", source, GcodeJob::Route::LaserBlackWhite, QRectF(12, 34, 30, 20));
    const BedJob::Request r = request({item});
    TestWorkFolder work;
    QString error;
    QVERIFY2(BedJob::make(QDir(work.path()), r, "bed.gcode", &error), qPrintable(error));

    work.write("tag.png", source.bytes);
    GcodeJob::Fields fields;
    fields.route = item.route;
    fields.width = "30";
    fields.settings = r.settings;
    fields.settings.photo = item.preparation.appliedTo(r.settings.photo);
    fields.machine = r.machine;
    fields.offset = QPointF(12, 400 - 34 - 20);
    QVERIFY2(PictureJob::make(QDir(work.path()), work.file("tag.png"), QImage(work.file("tag.png")), "single.gcode",
                              fields, &error),
             qPrintable(error));
    GcodeBurnReader bed, single;
    bed.run(work.read("bed.gcode"), "M106", "M107");
    single.run(work.read("single.gcode"), "M106", "M107");
    QVERIFY(!bed.burned.isEmpty());
    QCOMPARE(bed.burned, single.burned);
}

// Bytes are published while later items are still to be made, and the file made so equals
// the one make() writes.
void TestBedJob::streamPublishesEarly()
{
    std::vector<BedItem> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(BedFixtures::item(QString("part%1.svg").arg(i), BedFixtures::drawing("M10 10 H90 V90 Z"),
                                          GcodeJob::Route::LaserOutline, QRectF(30 * i, 0, 25, 25)));
    const BedJob::Request r = request(items);
    TestWorkFolder work;
    auto growing = std::make_shared<GrowingFile>(work.file("growing.gcode"));
    long long publishedAtThird = -1;
    bool finishedAtThird = true;
    WorkProgress progress([&](const QString& step, int) {
        if (step.startsWith("item 3") && publishedAtThird < 0) {
            publishedAtThird = growing->completeBytes();
            finishedAtThird = growing->finished();
        }
    });
    QVERIFY(BedJob::stream(QDir(work.path()), r, growing, nullptr, &progress));
    QVERIFY(growing->finished());
    QVERIFY(growing->failure().isEmpty());
    QVERIFY(!finishedAtThird);
    const QByteArray streamed = work.read("growing.gcode");
    QCOMPARE(growing->completeBytes(), (long long)streamed.size());
    QVERIFY(publishedAtThird > 0 && publishedAtThird < streamed.size());
    QCOMPARE(streamed.at(int(publishedAtThird) - 1), '\n');
    QString error;
    QVERIFY2(BedJob::make(QDir(work.path()), r, "made.gcode", &error), qPrintable(error));
    QCOMPARE(streamed, work.read("made.gcode"));
}

// Asked to stop by the reader or by the progress, the making stops and the file is failed.
void TestBedJob::cancelStops()
{
    std::vector<BedItem> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(BedFixtures::item(QString("p%1").arg(i), BedFixtures::picture(),
                                          GcodeJob::Route::LaserGrey, QRectF(50 * i, 0, 40, 30)));
    const BedJob::Request r = request(items);
    TestWorkFolder work;
    for (bool byReader : {true, false}) {
        auto growing = std::make_shared<GrowingFile>(work.file("growing.gcode"));
        WorkProgress* self = nullptr;
        bool laterItemMade = false;
        WorkProgress progress([&](const QString& step, int) {
            laterItemMade = laterItemMade || step.startsWith("item 3");
            if (step.startsWith("item 2"))
                byReader ? growing->cancel() : self->cancel();
        });
        self = &progress;
        QVERIFY(!BedJob::stream(QDir(work.path()), r, growing, nullptr, &progress));
        QVERIFY(!growing->finished());
        QVERIFY(!growing->failure().isEmpty());
        QVERIFY(!laterItemMade);
        QString error;
        progress.cancel();
        QVERIFY(!BedJob::make(QDir(work.path()), r, "made.gcode", &error, nullptr, &progress));
        QVERIFY(error.isEmpty());
        QVERIFY(!QFile::exists(work.file("made.gcode")));
    }
}

void TestBedJob::corruptItemNamed()
{
    BedItem good = BedFixtures::item("good.png", BedFixtures::picture(), GcodeJob::Route::LaserGrey,
                                     QRectF(0, 0, 40, 30));
    BedItem bad = BedFixtures::item("bad.png", BedFixtures::picture(), GcodeJob::Route::LaserOutline,
                                    QRectF(50, 0, 40, 30));
    bad.source.bytes = bad.source.bytes.left(60);
    const BedJob::Request r = request({good, bad});
    TestWorkFolder work;
    work.write("made.gcode", "old");
    QString error;
    QVERIFY(!BedJob::make(QDir(work.path()), r, "made.gcode", &error));
    QVERIFY2(error.startsWith("item 2 (bad.png): "), qPrintable(error));
    QCOMPARE(work.read("made.gcode"), QByteArray("old"));
    auto growing = std::make_shared<GrowingFile>(work.file("growing.gcode"));
    QVERIFY(!BedJob::stream(QDir(work.path()), r, growing));
    QVERIFY(growing->failure().startsWith("item 2 (bad.png): "));
}

QTEST_GUILESS_MAIN(TestBedJob)
#include "tst_bed_job.moc"
