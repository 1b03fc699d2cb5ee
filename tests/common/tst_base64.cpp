/*
 * Tests Base64 against Qt's own coder. Encoding random bytes must give exactly the text of
 * QByteArray::toBase64. A streaming Base64::Decoder fed that text in pieces of any length must
 * give back the original bytes. Decoding must also be strict: each malformed input in a table must
 * fail and leave the output untouched. A sweep then puts each of the 256 byte values at each of 96
 * places, expecting success only for alphabet characters and a final padding sign.
 */
#include "Base64.h"

#include <QRandomGenerator>
#include <QtTest>

// The base64 of projects: the same text as Qt's coder, and nothing but that text accepted.
class TestBase64 : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithQtInAnyPieces_data();
    void agreesWithQtInAnyPieces();
    void refusesWhatIsNotBase64_data();
    void refusesWhatIsNotBase64();
    void everyCharacterAtEveryPlace();
};

// Every size is crossed with every piece length. The sizes run from empty to over 100,000 bytes,
// many on or beside multiples of three, so the text ends with no, one or two padding signs. A
// piece of 1 << 30 is longer than any text here, so that row feeds the whole text in one call.
void TestBase64::agreesWithQtInAnyPieces_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");
    for (int size : {0, 1, 2, 3, 4, 23, 24, 25, 27, 28, 29, 31, 32, 33, 95, 96, 97, 1000, 100003})
        for (int piece : {1, 3, 4, 5, 31, 1 << 30})
            QTest::addRow("%d bytes in pieces of %d", size, piece) << size << piece;
}

void TestBase64::agreesWithQtInAnyPieces()
{
    QFETCH(int, size);
    QFETCH(int, piece);
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeding with the size makes each row's bytes the same on every run.
    QRandomGenerator random(size);
    for (char& c : bytes)
        c = char(random.bounded(256));
    const QByteArray text = Base64::encode(bytes);
    QCOMPARE(text, bytes.toBase64());

    // Pieces of one character pass 0 to the constructor and every other row passes the byte count,
    // so both kinds of argument are run.
    Base64::Decoder decoder(piece == 1 ? 0 : size);
    // std::min cuts the last piece short. For example, 2 bytes encode to 4 characters, so pieces
    // of 3 become feeds of 3 and then 1.
    for (int at = 0; at < text.size(); at += piece)
        QVERIFY(decoder.feed(text.constData() + at, std::min(piece, text.size() - at)));
    QByteArray decoded;
    // The decoded bytes are read out only through finish, after the last piece has been fed.
    QVERIFY(decoder.finish(&decoded));
    QCOMPARE(decoded, bytes);
}

void TestBase64::refusesWhatIsNotBase64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("one character") << QByteArray("Q");
    QTest::newRow("three characters") << QByteArray("QUJ");
    QTest::newRow("five characters") << QByteArray("QUJDR");
    QTest::newRow("padding only") << QByteArray("====");
    QTest::newRow("three paddings") << QByteArray("Q===");
    QTest::newRow("padding inside") << QByteArray("QU=DREVG");
    QTest::newRow("padding then more") << QByteArray("QQ==QUJD");
    QTest::newRow("loose bits under one padding") << QByteArray("QUJ=");
    QTest::newRow("loose bits under two") << QByteArray("QR==");
    QTest::newRow("line break") << QByteArray("QUJD\nREVG");
    QTest::newRow("blank") << QByteArray("QUJD REVG");
    QTest::newRow("url alphabet") << QByteArray("QUJD-_VG");
}

void TestBase64::refusesWhatIsNotBase64()
{
    QFETCH(QByteArray, text);
    // Out is filled beforehand, so the comparison below shows that a refused decode writes
    // nothing, not even an empty array.
    QByteArray out = "untouched";
    QVERIFY(!Base64::decode(text.constData(), text.size(), &out));
    QCOMPARE(out, QByteArray("untouched"));
}

void TestBase64::everyCharacterAtEveryPlace()
{
    // 96 characters: three vector blocks, so every place of a block is tried, in the vector
    // path and in the last group's.
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 96 'Q' characters decode to 72 bytes, and each pass changes one byte of that text.
    for (int place = 0; place < 96; ++place) {
        for (int c = 0; c < 256; ++c) {
            QByteArray text(96, 'Q');
            text[place] = char(c);
            QByteArray out;
            const bool ok = Base64::decode(text.constData(), text.size(), &out);
            // "=" at the very end is padding, and "Q" leaves no loose bits under it.
            if (alphabet.contains(char(c)) || (c == '=' && place == 95)) {
                QVERIFY2(ok, qPrintable(QString("character %1 at %2").arg(c).arg(place)));
                QCOMPARE(out, QByteArray::fromBase64(text));
            } else {
                QVERIFY2(!ok, qPrintable(QString("character %1 at %2").arg(c).arg(place)));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestBase64)
#include "tst_base64.moc"
