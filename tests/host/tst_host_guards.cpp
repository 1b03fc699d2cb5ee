// The host's guards on their own: which Host and Origin headers a host answers to, how wrong
// tokens and floods are slowed, and how the event hub treats new and slow clients.
#include "EventHub.h"
#include "FailedLogins.h"
#include "HostHeaderCheck.h"
#include "RequestRate.h"

#include <QtTest>

// Each slot tests one guard by itself, with no server or socket. FailedLogins and RequestRate read
// time from a lambda over a local counter, so the tests move time forward by adding to `now`
// instead of sleeping.
class TestHostGuards : public QObject
{
    Q_OBJECT

private slots:
    void hostHeaders_data();
    void hostHeaders();
    void wrongTokensWaitLongerEachTime();
    void requestRateRefills();
    void newClientsGetTheStateOnce();
    void slowClientIsDroppedNotWaitedFor();
};

void TestHostGuards::hostHeaders_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("origin"); // empty: none sent
    QTest::addColumn<bool>("allowed");
    // Loopback: the loopback names only.
    QTest::newRow("loopback, its address") << "127.0.0.1"
                                           << "127.0.0.1:8080"
                                           << "" << true;
    QTest::newRow("loopback, IPv6 loopback") << "127.0.0.1"
                                             << "[::1]:8080"
                                             << "" << true;
    // The mixed case "LocalHost" passes, so host names are compared without regard to case.
    QTest::newRow("loopback, localhost") << "127.0.0.1"
                                         << "LocalHost:8080"
                                         << "" << true;
    QTest::newRow("loopback, a LAN address") << "127.0.0.1"
                                             << "192.168.1.20:8080"
                                             << "" << false;
    // A name that is not in the given list is refused even when listening on loopback.
    QTest::newRow("loopback, its own name") << "127.0.0.1"
                                            << "workshop:8080"
                                            << "" << false;
    // A Host with no port is refused, so the check needs the port, here 8080, spelled out.
    QTest::newRow("loopback, no port") << "127.0.0.1"
                                       << "127.0.0.1"
                                       << "" << false;
    QTest::newRow("loopback, a port that is no number") << "127.0.0.1"
                                                        << "127.0.0.1:80x"
                                                        << "" << false;
    // One LAN address: that address and the names given.
    QTest::newRow("LAN, its address") << "192.168.1.20"
                                      << "192.168.1.20:8080"
                                      << "" << true;
    QTest::newRow("LAN, another address") << "192.168.1.20"
                                          << "192.168.1.21:8080"
                                          << "" << false;
    QTest::newRow("LAN, a name given") << "192.168.1.20"
                                       << "laser.lan:8080"
                                       << "" << true;
    // A trailing dot still matches the given name, and the given name is written "Laser.lan", so
    // case is ignored here too.
    QTest::newRow("LAN, a name given, trailing dot") << "192.168.1.20"
                                                     << "laser.lan.:8080"
                                                     << "" << true;
    QTest::newRow("LAN, a rebound name") << "192.168.1.20"
                                         << "attacker.example:8080"
                                         << "" << false;
    // Loopback names are refused when the server listens on a single LAN address.
    QTest::newRow("LAN, localhost") << "192.168.1.20"
                                    << "localhost:8080"
                                    << "" << false;
    // Every address: this computer's addresses and loopback.
    QTest::newRow("any, a local address") << "0.0.0.0"
                                          << "10.0.0.5:8080"
                                          << "" << true;
    QTest::newRow("any, a foreign address") << "0.0.0.0"
                                            << "10.0.0.6:8080"
                                            << "" << false;
    QTest::newRow("any, loopback") << "0.0.0.0"
                                   << "127.0.0.1:8080"
                                   << "" << true;
    // Origin: the page's own, exactly.
    QTest::newRow("origin, the page's own") << "192.168.1.20"
                                            << "laser.lan:8080"
                                            << "http://laser.lan:8080" << true;
    // The Origin must equal the page's own origin, so the numeric form of the same host is refused
    // even though it reaches the same listener.
    QTest::newRow("origin, the address for the name") << "192.168.1.20"
                                                      << "laser.lan:8080"
                                                      << "http://192.168.1.20:8080" << false;
    QTest::newRow("origin, another site") << "192.168.1.20"
                                          << "192.168.1.20:8080"
                                          << "http://example.com" << false;
    // The literal "null" counts as a sent Origin and is refused.
    QTest::newRow("origin, null") << "192.168.1.20"
                                  << "192.168.1.20:8080"
                                  << "null" << false;
}

void TestHostGuards::hostHeaders()
{
    QFETCH(QString, listen);
    QFETCH(QString, host);
    QFETCH(QString, origin);
    QFETCH(bool, allowed);
    const HostHeaderCheck check(QHostAddress(listen), 8080, {"Laser.lan"},
                                {QHostAddress("10.0.0.5"), QHostAddress("127.0.0.1")});
    // The third argument tells refusal whether an Origin was sent; the rows use an empty string
    // for "none sent". An empty refusal means the request is allowed.
    const QString refusal = check.refusal(host, origin, !origin.isEmpty());
    QCOMPARE(refusal.isEmpty(), allowed);
}

// The first freeFailures failures cost nothing. After that the wait starts at firstDelayMs,
// doubles with each failure up to longestDelayMs, and is kept for each address separately.
void TestHostGuards::wrongTokensWaitLongerEachTime()
{
    qint64 now = 0;
    FailedLogins logins([&] { return now; });
    for (int i = 0; i < FailedLogins::freeFailures; ++i)
        QCOMPARE(logins.failed("a"), qint64(0));
    QCOMPARE(logins.waitFor("a"), qint64(0));
    QCOMPARE(logins.failed("a"), FailedLogins::firstDelayMs);
    QCOMPARE(logins.waitFor("b"), qint64(0)); // another address is not touched
    now += 400;
    // The wait counts down with the clock: 400 ms later, firstDelayMs - 400 remains.
    QCOMPARE(logins.waitFor("a"), FailedLogins::firstDelayMs - 400);
    now += 600;
    // The next failure doubles the wait, even though time has passed since the last one.
    QCOMPARE(logins.failed("a"), 2 * FailedLogins::firstDelayMs);
    // Forty more doublings go far past the cap, and the wait stays at longestDelayMs.
    for (int i = 0; i < 40; ++i)
        logins.failed("a");
    QCOMPARE(logins.waitFor("a"), FailedLogins::longestDelayMs);
    // A success clears the address, so its next failure is free again.
    logins.succeeded("a");
    QCOMPARE(logins.waitFor("a"), qint64(0));
    QCOMPARE(logins.failed("a"), qint64(0));

    // A flood of addresses keeps the table bounded and still slows the newest guesser.
    for (size_t i = 0; i < 3 * FailedLogins::addressesKept; ++i)
        logins.failed(std::to_string(i));
    for (int i = 0; i < FailedLogins::freeFailures + 1; ++i)
        logins.failed("z");
    QVERIFY(logins.waitFor("z") > 0);
}

void TestHostGuards::requestRateRefills()
{
    qint64 now = 0;
    // A burst of 3 and a refill of 10 a second, with one bucket for each key.
    RequestRate rate(3, 10, [&] { return now; });
    QVERIFY(rate.admit("a") && rate.admit("a") && rate.admit("a"));
    QVERIFY(!rate.admit("a"));
    QVERIFY(rate.admit("b"));
    // 100 ms at 10 a second refills exactly one request.
    now += 100; // one more at 10 a second
    QVERIFY(rate.admit("a"));
    QVERIFY(!rate.admit("a"));
    // Ten seconds would refill 100 requests, but the bucket holds no more than the burst of 3.
    now += 10000; // never more than the burst
    QVERIFY(rate.admit("a") && rate.admit("a") && rate.admit("a"));
    QVERIFY(!rate.admit("a"));
}

void TestHostGuards::newClientsGetTheStateOnce()
{
    // As the checks below show, the first argument caps the hub at two clients and the third keeps
    // three console lines.
    EventHub hub(2, 1 << 20, 3);
    hub.set("machine", QJsonObject{{"state", "Idle"}});
    // The first client subscribes before any line is added, so it receives the lines only in the
    // flushed batch.
    auto first = hub.subscribe();
    for (const char* line : {"G1 X1", "G1 X2", "G1 X3", "G1 X4"})
        hub.addConsole(ConsoleLog::Kind::Sent, line, QTime(12, 0));
    // The second client gets the last three lines whole; the first gets the batch; neither twice.
    auto second = hub.subscribe();
    hub.flushConsole();
    // A zero timeout returns whatever is queued without waiting.
    const QByteArray a = first->take(std::chrono::milliseconds(0));
    const QByteArray b = second->take(std::chrono::milliseconds(0));
    QCOMPARE(a.count("G1 X4"), 1);
    QCOMPARE(a.count("G1 X2"), 1);
    QCOMPARE(b.count("G1 X4"), 1);
    // "G1 X1" is the oldest of the four lines and has dropped out of the three kept.
    QCOMPARE(b.count("G1 X1"), 0); // beyond the three kept
    // The stored "machine" value comes first, as a server-sent event.
    QVERIFY(b.startsWith("event: machine\ndata: {\"state\":\"Idle\"}\n\n"));
    QVERIFY(!hub.subscribe()); // two clients at most
    QCOMPARE(hub.status()["machine"].toObject()["state"].toString(), QString("Idle"));
}

void TestHostGuards::slowClientIsDroppedNotWaitedFor()
{
    // The slow client is drained once and then never again, while the quick one is drained after
    // every tick. The hub must drop the slow client instead of blocking tell().
    EventHub hub(4, 1000);
    auto slow = hub.subscribe();
    auto quick = hub.subscribe();
    // This first take empties the opening state, so only the ticks fill the slow client's queue.
    slow->take(std::chrono::milliseconds(0));
    for (int i = 0; i < 100; ++i) {
        hub.tell("tick", QJsonObject{{"n", i}});
        quick->take(std::chrono::milliseconds(0));
    }
    QVERIFY(!slow->isOpen());
    QVERIFY(slow->wasDropped());
    QVERIFY(quick->isOpen());
    QCOMPARE(hub.clientCount(), 1);
    QCOMPARE(hub.droppedCount(), 1);
    // A dropped client returns nothing at once.
    QVERIFY(slow->take(std::chrono::milliseconds(0)).isEmpty());
}

QTEST_GUILESS_MAIN(TestHostGuards)
#include "tst_host_guards.moc"
