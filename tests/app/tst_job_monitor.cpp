/*
 * Exercises CommandHistory, which keeps typed lines and walks them with older() and newer() like a
 * shell, and JobMonitor's console. The console marks sent lines with "> " and replies with "< ",
 * hands them to the "consoleView" list in batches, can hide plain acknowledgements and colours
 * failures. Each test builds its own objects and reaches the widgets only through findChild by
 * object name. The last test checks how showProgress maps a fraction onto the "progressJob" bar.
 */
#include "CommandHistory.h"
#include "ConsoleLog.h"
#include "JobMonitor.h"

#include <QCheckBox>
#include <QListView>
#include <QProgressBar>
#include <QtTest>

// The typed line's history and the console that shows a job's traffic.
class TestJobMonitor : public QObject
{
    Q_OBJECT

private slots:
    void historyWalksLikeAShell();
    void historyKeepsTheLastFifty();
    void consoleKeepsTheLastLinesInBatches();
    void hideOkHidesOnlyAcknowledgements();
    void errorsAndAlarmsAreRed_data();
    void errorsAndAlarmsAreRed();
    void progressIsClamped();
};

void TestJobMonitor::historyWalksLikeAShell()
{
    CommandHistory h;
    // Five adds leave three entries: the repeated M114 and the blank line are both expected to be
    // dropped.
    for (const char* c : {"G28", "M114", "M114", "  ", "G0 X1"})
        h.add(QString::fromLatin1(c));
    QCOMPARE(h.size(), 3);
    // The first older() call passes the half-typed line, and the walk later returns it; the
    // arguments of later calls are ignored.
    QCOMPARE(h.older("half typed"), QStringLiteral("G0 X1"));
    QCOMPARE(h.older("ignored"), QStringLiteral("M114"));
    QCOMPARE(h.older("ignored"), QStringLiteral("G28"));
    QCOMPARE(h.older("ignored"), QStringLiteral("G28")); // the oldest stays
    QCOMPARE(h.newer(), QStringLiteral("M114"));
    QCOMPARE(h.newer(), QStringLiteral("G0 X1"));
    QCOMPARE(h.newer(), QStringLiteral("half typed")); // back to what was being typed
    QCOMPARE(h.newer(), QStringLiteral("half typed"));
}

void TestJobMonitor::historyKeepsTheLastFifty()
{
    CommandHistory h;
    for (int i = 0; i < 70; ++i)
        h.add(QStringLiteral("G0 X%1").arg(i));
    QCOMPARE(h.size(), CommandHistory::capacity);
    QString oldest;
    for (int i = 0; i < 60; ++i)
        oldest = h.older(QString());
    // X0 to X69 were added and the walk went 60 steps back, past the bound, so it rests on the
    // oldest kept entry; X20 being oldest means 50 remain (70 − 50 = 20).
    QCOMPARE(oldest, QStringLiteral("G0 X20"));
}

void TestJobMonitor::consoleKeepsTheLastLinesInBatches()
{
    JobMonitor monitor;
    auto* view = monitor.findChild<QListView*>("consoleView");
    QVERIFY(view);
    for (int i = 0; i < 6000; ++i)
        monitor.logSent(QStringLiteral("G1 X%1").arg(i));
    // Nothing is drawn line by line: the view takes the lines at its next tick.
    QCOMPARE(view->model()->rowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(view->model()->rowCount() > 0, 5000);
    QCOMPARE(int(monitor.consoleLog().lines().size()), ConsoleLog::capacity);
    QCOMPARE(view->model()->rowCount(), ConsoleLog::capacity);
    // 6000 lines logged with X1000 first kept means 5000 are kept (6000 − 5000 = 1000).
    QVERIFY(monitor.shownLines().first().endsWith("> G1 X1000"));
    QVERIFY(monitor.shownLines().last().endsWith("> G1 X5999"));
    // A second flood keeps the bound.
    for (int i = 0; i < 300; ++i)
        monitor.logReply(QStringLiteral("echo: %1").arg(i));
    // flushConsole hands the pending batch to the view at once, so no waiting is needed here.
    monitor.flushConsole();
    QCOMPARE(view->model()->rowCount(), ConsoleLog::capacity);
    // 300 more lines push 300 older ones out, moving the first kept line from X1000 to X1300.
    QVERIFY(monitor.shownLines().first().endsWith("> G1 X1300"));
}

void TestJobMonitor::hideOkHidesOnlyAcknowledgements()
{
    JobMonitor monitor;
    auto* view = monitor.findChild<QListView*>("consoleView");
    auto* hide = monitor.findChild<QCheckBox*>("checkHideOk");
    QVERIFY(hide && hide->isChecked());
    monitor.logSent("M114");
    monitor.logReply("X:0.00 Y:0.00 Z:0.00");
    monitor.logReply("ok");
    monitor.logReply("ok T:20.0");
    monitor.logReply("okay, not an acknowledgement");
    monitor.flushConsole();
    // Of the five lines, "ok" and "ok T:20.0" are hidden; the "okay" line stays, since it is not
    // an acknowledgement.
    QCOMPARE(view->model()->rowCount(), 3);
    QVERIFY(monitor.shownLines()[1].endsWith("< X:0.00 Y:0.00 Z:0.00"));
    hide->setChecked(false);
    // Unchecking refilters the lines at once, without a flush.
    QCOMPARE(view->model()->rowCount(), 5);
    hide->setChecked(true);
    QCOMPARE(view->model()->rowCount(), 3);
}

void TestJobMonitor::errorsAndAlarmsAreRed_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("red");
    QTest::newRow("grbl error") << "error:20" << true;
    QTest::newRow("grbl alarm") << "ALARM:1" << true;
    QTest::newRow("marlin error") << "Error:Printer halted" << true;
    QTest::newRow("marlin kill") << "!! Killed" << true;
    QTest::newRow("report") << "<Idle|MPos:0.000,0.000,0.000>" << false;
}

void TestJobMonitor::errorsAndAlarmsAreRed()
{
    QFETCH(QString, reply);
    QFETCH(bool, red);
    JobMonitor monitor;
    monitor.logReply(reply);
    monitor.flushConsole();
    auto* view = monitor.findChild<QListView*>("consoleView");
    const QVariant brush = view->model()->index(view->model()->rowCount() - 1, 0).data(Qt::ForegroundRole);
    // A row counts as red only when it carries a foreground brush of exactly this colour; the
    // report row must carry none or another colour.
    QCOMPARE(brush.isValid() && brush.value<QBrush>().color() == QColor(0xC0, 0, 0), red);
}

void TestJobMonitor::progressIsClamped()
{
    JobMonitor monitor;
    auto* bar = monitor.findChild<QProgressBar*>("progressJob");
    monitor.showProgress(0.5, "line 5 of 10");
    // The bar runs over 0 to 1000, so 0.5 shows as 500; below, NaN falls to 0 and 3.0 is held at
    // 1000.
    QCOMPARE(bar->value(), 500);
    QCOMPARE(bar->format(), QStringLiteral("line 5 of 10"));
    monitor.showProgress(std::numeric_limits<double>::quiet_NaN(), "x");
    QCOMPARE(bar->value(), 0);
    monitor.showProgress(3.0, "x");
    QCOMPARE(bar->value(), 1000);
}

QTEST_MAIN(TestJobMonitor)
#include "tst_job_monitor.moc"
