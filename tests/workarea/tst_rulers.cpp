/*
 * Checks RulerTicks::ticks and RulerTicks::label as plain functions, without any widget. Each test
 * builds a RulerTicks::Ruler from six numbers and inspects the ticks returned: their level,
 * length, pixel position and label. Level 0 ticks are the only numbered ones.
 */
#include "RulerTicks.h"

#include <QtTest>

// Where the rulers put their ticks and numbers.
class TestRulers : public QObject
{
    Q_OBJECT

private slots:
    void startZoomExample();
    void verticalRulerReadsNegatedY();
    void noTicksWithoutRangeOrRoom();
    void labels_data();
    void labels();
};

void TestRulers::startZoomExample()
{
    // 1.2 pixels per unit, a 13-pixel font and 3000 units: room 4 * 13 * 2 + 2 = 106, step 100.
    RulerTicks::Ruler ruler{1200, 16, 0, 1000, 3000, 13};
    const auto ticks = RulerTicks::ticks(ruler);
    QMap<int, int> lengthByLevel;
    QMap<int, int> countByLevel;
    // Keeps the last length seen on each level, and counts the ticks on each level.
    for (const auto& t : ticks) {
        lengthByLevel[t.level] = t.length;
        ++countByLevel[t.level];
    }
    QCOMPARE(lengthByLevel.keys(), (QList<int>{0, 1, 2})); // the 1- and 2-unit levels are too dense
    QCOMPARE(lengthByLevel[2], 4);                         // every 10 units
    QCOMPARE(lengthByLevel[1], 7);                         // every 20 units
    QCOMPARE(lengthByLevel[0], 15);                        // every 100 units, numbered
    // From 0 to 1000 inclusive: 101 ticks every 10, 51 every 20 and 11 every 100.
    QCOMPARE(countByLevel[2], 101);
    QCOMPARE(countByLevel[1], 51);
    QCOMPARE(countByLevel[0], 11);
    QStringList labels;
    for (const auto& t : ticks) {
        if (t.level == 0) {
            // Each numbered tick's pixel is its value times 1.2, rounded; 100 lands at 120.
            QCOMPARE(t.pos, qRound(t.label.toInt() * 1.2));
            labels << t.label;
        } else {
            QVERIFY(t.label.isEmpty());
        }
    }
    QCOMPARE(labels.first(), QStringLiteral("0"));
    QCOMPARE(labels.last(), QStringLiteral("1000"));
}

void TestRulers::verticalRulerReadsNegatedY()
{
    RulerTicks::Ruler ruler{600, 16, 0, -500, -457, 13}; // "-457": room 106, numbers every 100
    QStringList labels;
    for (const auto& t : RulerTicks::ticks(ruler))
        if (!t.label.isEmpty())
            labels << t.label;
    // From -500 up to 0 every 100 gives six labels, in ascending order.
    QCOMPARE(labels, (QStringList{"-500", "-400", "-300", "-200", "-100", "0"}));
}

void TestRulers::noTicksWithoutRangeOrRoom()
{
    // A lower end equal to the upper end leaves no range.
    QVERIFY(RulerTicks::ticks({1200, 16, 50, 50, 3000, 13}).isEmpty());
    // A ruler of no length leaves no room for any spacing.
    QVERIFY(RulerTicks::ticks({0, 16, 0, 1000, 3000, 13}).isEmpty());
}

void TestRulers::labels_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Exact thousands are shortened to "k", with the sign kept. Other values print whole,
    // truncated toward zero, so 99.9 becomes "99".
    QTest::newRow("2000") << 2000.0 << "2k";
    QTest::newRow("2500") << 2500.0 << "2500";
    QTest::newRow("1000") << 1000.0 << "1000";
    QTest::newRow("-3000") << -3000.0 << "-3k";
    QTest::newRow("truncated") << 99.9 << "99";
    QTest::newRow("zero") << 0.0 << "0";
}

void TestRulers::labels()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(RulerTicks::label(value), text);
}

QTEST_GUILESS_MAIN(TestRulers)
#include "tst_rulers.moc"
