/*
 * Checks the order BedDocument::jobOrder gives a bed before the user picks one, and the order
 * PathNesting::cutOrder gives the paths of one parsed SVG. Each data row lists RowItem values.
 * defaultOrder turns each one into a BedItem through BedFixtures, using a picture when no drawing
 * is given, applies turns and mirroring, adds it, and then maps the returned ids to names. The
 * rows cover route groups, cuts held in a frame's hole, nesting three deep, cuts that only sit
 * side by side or overlap, and an L whose notch moves with its placement.
 */
#include "BedDocument.h"
#include "BedFixtures.h"
#include "PathNesting.h"

#include <QtTest>

using Route = GcodeJob::Route;

namespace {

// A square frame: its outer edge and a hole from 20 to 80 (of 100).
const QByteArray frame = "M0 0 H100 V100 H0 Z M20 20 V80 H80 V20 Z";
// Same outer edge as frame but with no hole, so it can hold nothing.
const QByteArray square = "M0 0 H100 V100 H0 Z";
// An L: the square without its top-right quarter.
const QByteArray ell = "M0 0 H50 V50 H100 V100 H0 Z";

// One item of a bed in a test row: a name, what it is, and where it lies.
struct RowItem
{
    QString name;
    Route route;
    QByteArray drawing; // empty: a picture
    QRectF place;
    // Copied into placement.quarterTurns; 1 is one quarter turn.
    int turns = 0;
    bool mirrored = false;
};

} // namespace

// Lets QTest::addColumn and QFETCH carry a whole vector of rows as one column.
Q_DECLARE_METATYPE(QVector<RowItem>)

// The order a bed is burned in until the user chooses one.
class TestJobOrder : public QObject
{
    Q_OBJECT

private slots:
    void defaultOrder_data();
    void defaultOrder();
    void pathsOfOneCutInnerFirst();
};

void TestJobOrder::defaultOrder_data()
{
    QTest::addColumn<QVector<RowItem>>("bed");
    QTest::addColumn<QStringList>("order");

    // The pictures come first, in the order they were added (grey, power, bw), then the outline,
    // then the cut, even though the cut was added first.
    QTest::newRow("rasters, then outlines, then cuts")
        << QVector<RowItem>{{"cut", Route::Cnc, square, {200, 0, 50, 50}},
                         {"grey", Route::LaserGrey, {}, {0, 0, 40, 30}},
                         {"outline", Route::LaserOutline, square, {0, 100, 50, 50}},
                         {"power", Route::LaserPower, {}, {100, 0, 40, 30}},
                         {"bw", Route::LaserBlackWhite, {}, {100, 100, 40, 30}}}
        << QStringList{"grey", "power", "bw", "outline", "cut"};
    // The frame's hole spans 20 to 80 of its 100 units, so with the frame placed at 100 the hole
    // runs from 120 to 180; the part, from 130 to 170, lies inside it and goes first.
    QTest::newRow("a part in a frame's hole before the frame")
        << QVector<RowItem>{{"frame", Route::Cnc, frame, {100, 100, 100, 100}},
                         {"part", Route::Cnc, square, {130, 130, 40, 40}}}
        << QStringList{"part", "frame"};
    // The board has no drawing, yet its 300 by 300 box is expected to hold the frame, which holds
    // the part.
    QTest::newRow("three deep: part, frame, board (a picture's box)")
        << QVector<RowItem>{{"board", Route::Cnc, {}, {0, 0, 300, 300}},
                         {"frame", Route::Cnc, frame, {100, 100, 100, 100}},
                         {"part", Route::Cnc, square, {130, 130, 40, 40}}}
        << QStringList{"part", "frame", "board"};
    QTest::newRow("cuts side by side keep their order")
        << QVector<RowItem>{{"left", Route::Cnc, square, {0, 0, 50, 50}},
                         {"right", Route::Cnc, square, {60, 0, 50, 50}}}
        << QStringList{"left", "right"};
    QTest::newRow("overlapping without holding keep their order")
        << QVector<RowItem>{{"a", Route::Cnc, square, {0, 0, 50, 50}}, {"b", Route::Cnc, square, {25, 25, 50, 50}}}
        << QStringList{"a", "b"};
    // Same layout as the second row, but with the outline route the nesting does not reorder
    // anything.
    QTest::newRow("outlines are not cuts: inner outline keeps its place")
        << QVector<RowItem>{{"frame", Route::LaserOutline, frame, {100, 100, 100, 100}},
                         {"part", Route::LaserOutline, square, {130, 130, 40, 40}}}
        << QStringList{"frame", "part"};
    // The part lies where the L has its notch, so only a placement that moves the notch
    // brings the part inside the L.
    QTest::newRow("in the notch of an L: outside")
        << QVector<RowItem>{{"L", Route::Cnc, ell, {0, 0, 100, 100}}, {"part", Route::Cnc, square, {60, 10, 20, 20}}}
        << QStringList{"L", "part"};
    // Mirroring moves the notch from x 50–100 to x 0–50, so the part at x 60–80, y 10–30 now lies
    // on the L's material.
    QTest::newRow("L mirrored: the notch moves left, the part is inside")
        << QVector<RowItem>{{"L", Route::Cnc, ell, {0, 0, 100, 100}, 0, true},
                         {"part", Route::Cnc, square, {60, 10, 20, 20}}}
        << QStringList{"part", "L"};
    QTest::newRow("L turned a quarter: the notch goes down, the part is inside")
        << QVector<RowItem>{{"L", Route::Cnc, ell, {0, 0, 100, 100}, 1}, {"part", Route::Cnc, square, {60, 10, 20, 20}}}
        << QStringList{"part", "L"};
    // Placed at 100 with size 200, the L doubles: its notch spans x 200–300, y 100–200. "in notch"
    // at 250,120 lies there and stays after the L, while "in foot" at 120,250 lies on the material
    // and goes first.
    QTest::newRow("L scaled and moved")
        << QVector<RowItem>{{"L", Route::Cnc, ell, {100, 100, 200, 200}},
                         {"in foot", Route::Cnc, square, {120, 250, 20, 20}},
                         {"in notch", Route::Cnc, square, {250, 120, 20, 20}}}
        << QStringList{"in foot", "L", "in notch"};
}

void TestJobOrder::defaultOrder()
{
    QFETCH(QVector<RowItem>, bed);
    QFETCH(QStringList, order);
    BedDocument document;
    for (const RowItem& s : bed) {
        BedItem item = BedFixtures::item(
            s.name, s.drawing.isEmpty() ? BedFixtures::picture() : BedFixtures::drawing(s.drawing), s.route, s.place);
        item.placement.quarterTurns = s.turns;
        item.placement.mirrored = s.mirrored;
        QString error;
        QVERIFY2(document.add(item, &error) > 0, qPrintable(error));
    }
    QStringList names;
    for (int id : document.jobOrder())
        names << document.item(id)->name;
    QCOMPARE(names, order);
    // Computing the default order must not mark the bed as ordered by the user.
    QVERIFY(!document.userOrdered());
}

void TestJobOrder::pathsOfOneCutInnerFirst()
{
    // Drawn outer first: the board, a frame's outer edge and its hole, a part in the hole, and
    // an open line inside the board only.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"300\">"
                           "<path d=\"M0 0 H300 V300 H0 Z\"/>"
                           "<path d=\"M100 100 H200 V200 H100 Z M120 120 V180 H180 V120 Z\"/>"
                           "<path d=\"M140 140 H160 V160 H140 Z\"/>"
                           "<path d=\"M10 10 L50 50\" fill=\"none\" stroke=\"black\"/>"
                           "</svg>";
    const auto image = SvgShapes::parse(svg, "px", 96);
    QVERIFY(image);
    QCOMPARE(int(image->shapes.size()), 4);
    QCOMPARE(int(image->shapes[1].paths.size()), 2);
    using Ref = PathNesting::PathRef;
    // Each pair names a shape of the parsed image and a path within it: the part, then the frame's
    // hole before its outer edge, then the open line, and the board last.
    const std::vector<Ref> expected{{2, 0}, {1, 1}, {1, 0}, {3, 0}, {0, 0}};
    const std::vector<Ref> order = PathNesting::cutOrder(*image);
    QVERIFY(order == expected);
}

QTEST_MAIN(TestJobOrder)
#include "tst_job_order.moc"
