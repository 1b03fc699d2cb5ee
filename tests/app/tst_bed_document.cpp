/*
 * Tests BedDocument's item list, its order, its changes to several items at once and its refusals,
 * and also ItemWorkFiles naming and LastProject. SignalMirror rebuilds the id list from the
 * document's signals alone, so each test can check after every operation that the signals
 * reproduce ids().
 */
#include "BedDocument.h"
#include "BedFixtures.h"
#include "IniSettings.h"
#include "ItemWorkFiles.h"
#include "LastProject.h"
#include "TestWorkFolder.h"

#include <QSignalSpy>
#include <QtTest>

using Route = GcodeJob::Route;

namespace {

// The document as a list that only hears the signals: after any operation it must match.
class SignalMirror : public QObject
{
public:
    // Removals and moves first check that the id sits at the index the signal gives, so a signal
    // with a wrong index records a failure.
    explicit SignalMirror(BedDocument& document)
    {
        connect(&document, &BedDocument::itemAdded, this, [this](int id, int index) { ids.insert(index, id); });
        connect(&document, &BedDocument::itemRemoved, this, [this](int id, int index) {
            QCOMPARE(ids.value(index), id);
            ids.removeAt(index);
        });
        connect(&document, &BedDocument::itemMoved, this, [this](int id, int from, int to) {
            QCOMPARE(ids.value(from), id);
            ids.move(from, to);
        });
        connect(&document, &BedDocument::itemChanged, this, [this](int id) { changed << id; });
    }

    QList<int> ids;
    QList<int> changed;
};

// A picture on the grey laser route, 40 × 30 mm at the origin.
BedItem raster(const QString& name)
{
    return BedFixtures::item(name, BedFixtures::picture(), Route::LaserGrey, QRectF(0, 0, 40, 30));
}

// A drawing of a 100 mm square on the CNC route, placed where asked.
BedItem cut(const QString& name, const QRectF& place)
{
    return BedFixtures::item(name, BedFixtures::drawing("M0 0 H100 V100 H0 Z"), Route::Cnc, place);
}

} // namespace

// What is on the bed: the items, their order and how they change.
class TestBedDocument : public QObject
{
    Q_OBJECT

private slots:
    void signalsReplayEveryStep();
    void userOrderWinsOnceMoved();
    void oneValueOnSeveralItemsAllOrNothing();
    void addRefusesWhatAProjectCouldNotHold_data();
    void addRefusesWhatAProjectCouldNotHold();
    void workFilesAreNamedByIdNotByName();
    void lastProjectOfferedWhileItExists();
};

// Adding puts the photo before both cuts. Removing ignores the unknown id 999. After replace
// brings ids 7 and 3, the next add gets 8, one above the highest.
void TestBedDocument::signalsReplayEveryStep()
{
    BedDocument document;
    SignalMirror mirror(document);
    const int outer = document.add(cut("outer", {0, 0, 200, 200}));
    const int photo = document.add(raster("photo"));
    const int inner = document.add(cut("inner", {250, 250, 50, 50}));
    QCOMPARE(document.ids(), (QList<int>{photo, outer, inner}));
    QCOMPARE(mirror.ids, document.ids());

    // Moved into the outer cut, the inner one goes before it.
    ItemPlacement into = document.item(inner)->placement;
    into.position = QPointF(50, 50);
    QVERIFY(document.setPlacement(inner, into));
    QCOMPARE(document.ids(), (QList<int>{photo, inner, outer}));
    QCOMPARE(mirror.ids, document.ids());
    QCOMPARE(mirror.changed, QList<int>{inner});

    document.remove({outer, 999, photo});
    QCOMPARE(document.ids(), QList<int>{inner});
    QCOMPARE(mirror.ids, document.ids());

    BedLayout other;
    other.items = {raster("a"), raster("b")};
    other.items[0].id = 7;
    other.items[1].id = 3;
    QVERIFY(document.replace(other));
    QCOMPARE(document.ids(), (QList<int>{7, 3}));
    QCOMPARE(mirror.ids, document.ids());
    // Ids given later never meet those a project brought.
    QCOMPARE(document.add(raster("c")), 8);
    document.clear();
    QVERIFY(document.isEmpty());
    QVERIFY(mirror.ids.isEmpty());
}

// Adding puts b before a until the user moves something. After that, new items are appended and
// route changes keep the order. moveTo with -5 puts c first. useDefaultOrder sorts again, and
// jobOrder gives the asked ids in the document's order.
void TestBedDocument::userOrderWinsOnceMoved()
{
    BedDocument document;
    const int a = document.add(cut("a", {0, 0, 50, 50}));
    const int b = document.add(raster("b"));
    QCOMPARE(document.ids(), (QList<int>{b, a}));
    QVERIFY(!document.moveUp(b)); // first already
    QVERIFY(document.moveDown(b));
    QVERIFY(document.userOrdered());
    // New items go last and changes no longer reorder.
    const int c = document.add(raster("c"));
    QVERIFY(document.setRoute({a}, Route::LaserOutline));
    QCOMPARE(document.ids(), (QList<int>{a, b, c}));
    QVERIFY(document.moveTo(c, -5));
    QCOMPARE(document.ids(), (QList<int>{c, a, b}));
    document.useDefaultOrder();
    QVERIFY(!document.userOrdered());
    QCOMPARE(document.ids(), (QList<int>{c, b, a}));
    QCOMPARE(document.jobOrder({a, c}), (QList<int>{c, a}));
}

// Setting passes on two items emits two changes. Each refused call below must leave the layout as
// it was and emit no change at all.
void TestBedDocument::oneValueOnSeveralItemsAllOrNothing()
{
    BedDocument document;
    const int photo = document.add(raster("photo"));
    const int tag = document.add(cut("tag", {100, 0, 20, 20}));
    const int other = document.add(cut("other", {200, 0, 20, 20}));
    QSignalSpy changed(&document, &BedDocument::itemChanged);

    QVERIFY(document.setPasses({photo, tag}, 3));
    QCOMPARE(document.item(photo)->passes, 3);
    QCOMPARE(document.item(tag)->passes, 3);
    QCOMPARE(document.item(other)->passes, 1);
    QCOMPARE(changed.count(), 2);
    QVERIFY(document.setSpeed({tag, other}, 12.5));
    QCOMPARE(document.item(other)->speed, std::optional<double>(12.5));
    QVERIFY(document.setSpeed({tag}, std::nullopt));
    QVERIFY(!document.item(tag)->speed);

    changed.clear();
    const BedLayout before = document.layout();
    QString error;
    QVERIFY(!document.setPasses({photo, tag}, 0, &error));
    // The error names the item by position and name, as "item 1 (photo)".
    QVERIFY2(error.contains("item 1 (photo)") && error.contains("passes"), qPrintable(error));
    // A drawing cannot be burned line by line: the route is refused for all, the photo too.
    QVERIFY(!document.setRoute({photo, tag}, Route::LaserGrey, &error));
    QVERIFY2(error.contains("(tag)") && error.contains("drawing"), qPrintable(error));
    QVERIFY(!document.setPower({other}, -1, &error));
    QVERIFY2(error.contains("power"), qPrintable(error));
    QCOMPARE(document.layout(), before);
    QCOMPARE(changed.count(), 0);
}

// Each row is a name or placement that add must refuse, and the text the reason must contain.
void TestBedDocument::addRefusesWhatAProjectCouldNotHold_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRectF>("place");
    QTest::addColumn<QString>("problem");
    QTest::newRow("separator") << "../photo.jpg" << QRectF(0, 0, 10, 10) << "path separator";
    QTest::newRow("backslash") << "a\\b.jpg" << QRectF(0, 0, 10, 10) << "path separator";
    QTest::newRow("control character") << "a\nb" << QRectF(0, 0, 10, 10) << "control character";
    QTest::newRow("empty name") << "" << QRectF(0, 0, 10, 10) << "no name";
    QTest::newRow("no size") << "p" << QRectF(0, 0, 0, 10) << "above 0";
    QTest::newRow("far beyond the bed") << "p" << QRectF(2000, 0, 10, 10) << "far beyond";
    QTest::newRow("huge") << "p" << QRectF(0, 0, 1e308, 10) << "far beyond";
    QTest::newRow("infinite") << "p" << QRectF(qInf(), 0, 10, 10) << "not finite";
}

void TestBedDocument::addRefusesWhatAProjectCouldNotHold()
{
    QFETCH(QString, name);
    QFETCH(QRectF, place);
    QFETCH(QString, problem);
    BedDocument document;
    QSignalSpy added(&document, &BedDocument::itemAdded);
    QString error;
    // A refused item gives id 0, adds nothing and emits nothing.
    QCOMPARE(document.add(BedFixtures::item(name, BedFixtures::picture(), Route::LaserGrey, place), &error), 0);
    QVERIFY2(error.contains(problem) && error.contains("item 1"), qPrintable(error));
    QVERIFY(document.isEmpty());
    QCOMPARE(added.count(), 0);
}

// Work files are named by item id, as item7_source.jpg for item 7's jpg source. Removing item 7's
// files leaves item 8's in place.
void TestBedDocument::workFilesAreNamedByIdNotByName()
{
    TestWorkFolder folder;
    const QDir work(folder.path());
    const ItemWorkFiles seven(work, 7), eight(work, 8);
    const ItemSource jpeg = BedFixtures::picture(QSize(8, 8), "jpg");
    QCOMPARE(QFileInfo(seven.source(jpeg)).fileName(), QStringLiteral("item7_source.jpg"));
    QVERIFY(seven.prepared() != eight.prepared());
    QVERIFY(seven.prepared() != work.filePath("black_white.jpg"));
    QString error;
    QVERIFY2(seven.writeSource(jpeg, &error), qPrintable(error));
    QVERIFY(eight.writeSource(jpeg, &error));
    QCOMPARE(folder.read("item7_source.jpg"), jpeg.bytes);
    seven.remove();
    QVERIFY(!QFile::exists(seven.source(jpeg)));
    QVERIFY(QFile::exists(eight.source(jpeg)));
}

// The remembered project is written to Config.ini in the work folder. It is offered only while its
// file exists, stored keeps it after the file is gone, and forget clears it.
void TestBedDocument::lastProjectOfferedWhileItExists()
{
    TestWorkFolder folder;
    const QDir work(folder.path());
    QVERIFY(LastProject::offered(work).isEmpty());
    folder.write("bed.qwproj", "{}");
    LastProject::remember(work, folder.file("bed.qwproj"));
    QCOMPARE(IniSettings::read(work.filePath("Config.ini"), "Zupeta", "last_project").toString(),
             folder.file("bed.qwproj"));
    QCOMPARE(LastProject::offered(work), folder.file("bed.qwproj"));
    QFile::remove(folder.file("bed.qwproj"));
    QVERIFY(LastProject::offered(work).isEmpty());
    QCOMPARE(LastProject::stored(work), folder.file("bed.qwproj"));
    LastProject::forget(work);
    QVERIFY(LastProject::stored(work).isEmpty());
}

QTEST_MAIN(TestBedDocument)
#include "tst_bed_document.moc"
