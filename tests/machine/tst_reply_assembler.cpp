/*
 * Feeds chunks, as they might arrive from the port, into a ReplyAssembler and compares the
 * complete lines it gives back. The data rows cover replies split anywhere, several replies in one
 * read, CR LF endings, unfinished lines and empty lines. A separate test checks that text with no
 * line end stays within maxPending.
 */
#include "ReplyAssembler.h"

#include <QtTest>

// Chunks from the port into reply lines.
class TestReplyAssembler : public QObject
{
    Q_OBJECT

private slots:
    void chunks_data();
    void chunks();
    void endlessTextIsBounded();
};

void TestReplyAssembler::chunks_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one reply") << QStringList{"ok\n"} << QStringList{"ok"};
    QTest::newRow("split between letters") << QStringList{"o", "k\n"} << QStringList{"ok"};
    QTest::newRow("line end alone") << QStringList{"ok", "\n"} << QStringList{"ok"};
    QTest::newRow("two in one read") << QStringList{"ok\nok\n"} << QStringList{"ok", "ok"};
    QTest::newRow("busy then ok") << QStringList{"echo:busy: processing\nok\n"}
                                  << QStringList{"echo:busy: processing", "ok"};
    // A CR at the end of one chunk and its LF in the next still give one line, with no CR left in
    // it.
    QTest::newRow("CR LF") << QStringList{"ok\r\n", "start\r", "\n"} << QStringList{"ok", "start"};
    QTest::newRow("no line end yet") << QStringList{"ok"} << QStringList{};
    QTest::newRow("empty line") << QStringList{"\n"} << QStringList{""};
}

void TestReplyAssembler::chunks()
{
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, lines);
    ReplyAssembler assembler;
    QStringList got;
    for (const QString& chunk : chunks)
        got << assembler.feed(chunk);
    QCOMPARE(got, lines);
}

void TestReplyAssembler::endlessTextIsBounded()
{
    ReplyAssembler assembler;
    const QString noise(4096, QLatin1Char('x'));
    for (int i = 0; i < 1000; ++i) {
        QVERIFY(assembler.feed(noise).isEmpty());
        QVERIFY(assembler.pendingSize() <= ReplyAssembler::maxPending);
    }
    QVERIFY(assembler.discarded() > 0);
    // The end of the overlong line is dropped with it; the next line is a reply again.
    QCOMPARE(assembler.feed(QStringLiteral("tail ok\nok\n")), QStringList{"ok"});
}

QTEST_GUILESS_MAIN(TestReplyAssembler)
#include "tst_reply_assembler.moc"
