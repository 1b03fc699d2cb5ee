/*
 * Tests a runner that runs one piece of work at a time behind a progress dialog and reports how it
 * ended through a callback. Outcomes records every outcome and text handed to that callback, so
 * each test can check that exactly one arrived. The data-driven test covers work that finishes,
 * fails and is cancelled. The other test cancels after the work function has returned but before
 * the window's thread has handled its end, and checks that the finished result is kept. Both tests
 * wait for the global thread pool to drain before checking, so late events are counted too.
 */
#include "WorkProgress.h"
#include "WorkRunner.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Used both as the loop bound inside the work and as the timeout of every wait, so a stuck runner
// fails the test instead of hanging it.
constexpr int patience = 30000; // ms; only reached when something is wrong

// Collects the runner's reports in order; a correct run leaves exactly one entry in each list.
struct Outcomes
{
    QList<WorkRunner::Outcome> seen;
    QStringList texts;
    WorkRunner::Done recorder()
    {
        // The callback captures this and appends to the struct's own lists, so the struct must
        // still exist whenever the runner calls it.
        return [this](WorkRunner::Outcome outcome, const QString& text) {
            seen << outcome;
            texts << text;
        };
    }
};

// Work that reports until it is asked to stop.
bool untilStopped(WorkProgress* progress, QString*)
{
    // The label "Waiting" is what the cancel row polls for, so that Cancel arrives only after the
    // work has really started.
    progress->begin(QStringLiteral("Waiting"));
    QElapsedTimer clock;
    clock.start();
    // Reports a fraction that cycles through each second, e.g. at 2350 ms it reports 350 / 1000 =
    // 0.35; the time limit ends the thread even if no cancel ever comes.
    while (!progress->cancelled() && clock.elapsed() < patience)
        progress->report(double(clock.elapsed() % 1000) / 1000);
    return true;
}

} // namespace

// Lets Outcome be stored in a test data column and read back with QFETCH.
Q_DECLARE_METATYPE(WorkRunner::Outcome)

// One piece of work at a time behind the progress dialog, its outcome told once.
class TestWorkRunner : public QObject
{
    Q_OBJECT

private slots:
    void outcomeIsToldOnce_data();
    void outcomeIsToldOnce();
    void cancelRightAfterTheWorkEndedKeepsItsResult();
};

void TestWorkRunner::outcomeIsToldOnce_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<WorkRunner::Outcome>("expected");
    QTest::newRow("finished") << false << false << WorkRunner::Outcome::Finished;
    QTest::newRow("failed") << true << false << WorkRunner::Outcome::Failed;
    QTest::newRow("cancelled") << false << true << WorkRunner::Outcome::Cancelled;
}

void TestWorkRunner::outcomeIsToldOnce()
{
    QFETCH(bool, fails);
    QFETCH(bool, cancel);
    QFETCH(WorkRunner::Outcome, expected);
    QWidget window;
    window.show();
    WorkRunner runner(&window);
    Outcomes outcomes;
    // The cancel row never ends on its own; the fail row sets an error text and returns false, the
    // finish row leaves the text empty and returns true.
    const WorkRunner::Work work = [fails, cancel](WorkProgress* progress, QString* error) {
        if (cancel)
            return untilStopped(progress, error);
        *error = fails ? QStringLiteral("Can't write out.gcode") : QString();
        return !fails;
    };
    QVERIFY(runner.start("Job", work, outcomes.recorder()));
    QVERIFY(runner.busy());
    QVERIFY(runner.progressDialog()->isVisible());
    QCOMPARE(runner.progressDialog()->objectName(), QStringLiteral("progressWork"));
    // The refused second start's recorder must never fire, which the single-entry comparison below
    // also proves.
    QVERIFY(!runner.start("Second job", work, outcomes.recorder())); // one at a time
    if (cancel) {
        QTRY_VERIFY_WITH_TIMEOUT(runner.progressDialog()->labelText().contains("Waiting"), patience);
        runner.cancel();
        // A repeated Cancel must not produce a second outcome.
        runner.cancel();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!outcomes.seen.isEmpty(), patience);
    // Draining the pool makes sure the cancelled work has returned; processEvents then delivers
    // anything it posted before the count is checked.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(patience));
    QCoreApplication::processEvents(); // a late report or end of the cancelled work changes nothing
    QCOMPARE(outcomes.seen, QList<WorkRunner::Outcome>{expected});
    // Only a failure carries text; the cancelled and finished rows expect an empty one.
    QCOMPARE(outcomes.texts.first().isEmpty(), !fails);
    QVERIFY(!runner.busy());
    QVERIFY(!runner.progressDialog()->isVisible());
}

void TestWorkRunner::cancelRightAfterTheWorkEndedKeepsItsResult()
{
    QWidget window;
    WorkRunner runner(&window);
    Outcomes outcomes;
    std::atomic<bool> returned{false};
    QVERIFY(runner.start(
        "Job",
        [&returned](WorkProgress*, QString*) {
            returned = true;
            return true;
        },
        outcomes.recorder()));
    // The work is over but the window has not heard it yet when Cancel comes.
    QElapsedTimer clock;
    clock.start();
    // Spins until the worker sets the flag; no events are processed here, so the window's thread
    // has not yet heard that the work ended.
    while (!returned && clock.elapsed() < patience)
        std::this_thread::yield();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(patience));
    // Cancel is called with the work's end still unhandled; the check that follows, with no events
    // processed in between, expects Cancel itself to report Finished.
    runner.cancel();
    QCOMPARE(outcomes.seen, QList<WorkRunner::Outcome>{WorkRunner::Outcome::Finished});
    // The completion queued by the worker is delivered now and must not add a second outcome.
    QCoreApplication::processEvents();
    QCOMPARE(outcomes.seen.size(), 1);
}

QTEST_MAIN(TestWorkRunner)
#include "tst_work_runner.moc"
