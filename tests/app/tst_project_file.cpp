/*
 * Tests the project file format end to end. A bed whose every setting differs from its default
 * must save and reopen unchanged, and a hand-written file that uses the format's freedoms must be
 * read. The streaming reader is fed the same text in slices of several sizes, and a long table of
 * broken or hostile files must each be refused. The helpers build those files by writing a small
 * valid bed with ProjectWriter and editing its JSON, so each row differs from a valid project in
 * one member. A refused open must leave the document's bed, its signals and the file on disk
 * untouched.
 */
#include "Base64.h"
#include "BedDocument.h"
#include "BedFixtures.h"
#include "ProjectReader.h"
#include "ProjectWriter.h"
#include "TestWorkFolder.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using Route = GcodeJob::Route;

namespace {

// A bed that sets every value away from its default: a turned, mirrored JPEG with its own
// preparation, speed, power and passes, a drawing cut twice, a PNG and a BMP; ids out of order
// and the user's order.
BedLayout fullBed()
{
    BedLayout bed;
    // The last braces give placement x, y, width and height, as readsWhatTheFormatAllows shows:
    // {1, 2, 40, 30} there matches x 1, y 2, width 40, height 30.
    BedItem photo = BedFixtures::item("photo.jpg", BedFixtures::picture({64, 48}, "jpg"), Route::LaserGrey,
                                      {12.25, 30, 48, 64});
    photo.id = 3;
    photo.placement.quarterTurns = 1;
    photo.placement.mirrored = true;
    photo.speed = 12.5;
    photo.power = 800;
    photo.passes = 3;
    photo.preparation.threshold = 90;
    photo.preparation.dither = Dithering::Kind::Atkinson;
    photo.preparation.adjustments = {10, -20, 1.4, true};
    photo.preparation.linesPerMm = 7.5;
    BedItem tag = BedFixtures::item("tag.svg", BedFixtures::drawing("M0 0 H100 V100 H0 Z"), Route::Cnc,
                                    {100, 100, 40, 40});
    tag.id = 1;
    tag.passes = 2;
    // A name with spaces and non-ASCII letters must come back byte for byte.
    BedItem png = BedFixtures::item("name tag «Ü».png", BedFixtures::picture({30, 20}, "png"),
                                    Route::LaserBlackWhite, {0, 0, 30, 20});
    png.id = 9;
    // This item sits partly off the bed at x -20 and y 390 and is still accepted, since the round
    // trip must succeed. The hostile rows with y 5000 and x 1e308 are refused.
    BedItem bmp = BedFixtures::item("b.bmp", BedFixtures::picture({10, 10}, "bmp"), Route::LaserPower,
                                    {-20, 390, 10, 10});
    bmp.id = 4;
    bed.items = {photo, tag, png, bmp};
    bed.userOrdered = true;
    return bed;
}

// A small valid project of a photo and a drawing, as JSON to take apart.
QJsonObject validRoot()
{
    BedLayout bed;
    bed.items = {BedFixtures::item("photo.jpg", BedFixtures::picture({40, 30}, "jpg"), Route::LaserGrey,
                                   {0, 0, 40, 30}),
                 BedFixtures::item("tag.svg", BedFixtures::drawing("M0 0 H100 V100 H0 Z"), Route::Cnc,
                                   {50, 50, 20, 20})};
    bed.items[0].id = 1;
    bed.items[1].id = 2;
    // Built by the writer and parsed back, so the member names match what the reader expects.
    return QJsonDocument::fromJson(ProjectWriter::text(bed)).object();
}

// The valid project with one member of one item set ("placement.x"), or removed when value is
// undefined.
QByteArray withItem(int index, const QString& member, const QJsonValue& value)
{
    QJsonObject root = validRoot();
    QJsonArray items = root["items"].toArray();
    QJsonObject item = items[index].toObject();
    const QStringList path = member.split('.');
    // An undefined value removes the key, which is how the rows for a missing name or source are
    // made.
    auto set = [&value](QJsonObject& object, const QString& key) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
    };
    // Only one or two parts are used: for "source.data" the "data" member of "source" is set, and
    // any third part is ignored.
    if (path.size() == 1) {
        set(item, path[0]);
    } else {
        QJsonObject inner = item[path[0]].toObject();
        set(inner, path[1]);
        // toObject returns a copy, so each edited object has to be stored back into its parent,
        // here and for items and root.
        item[path[0]] = inner;
    }
    items[index] = item;
    root["items"] = items;
    return QJsonDocument(root).toJson();
}

// The valid project with the source of one item replaced by bytes, its size declared to match.
QByteArray withSource(int index, const QByteArray& bytes)
{
    // Sets the data first, then parses again to make "bytes" match. For "abc" the data is "YWJj"
    // and bytes is 3, which the base64 row then spoils.
    const QJsonObject root = QJsonDocument::fromJson(withItem(index, "source.data", QString::fromLatin1(bytes.toBase64()))).object();
    QJsonArray items = root["items"].toArray();
    QJsonObject item = items[index].toObject(), source = item["source"].toObject();
    source["bytes"] = bytes.size();
    item["source"] = source;
    items[index] = item;
    QJsonObject changed = root;
    changed["items"] = items;
    return QJsonDocument(changed).toJson();
}

// Sets one top-level member of the valid project and leaves its items as they are.
QByteArray withRoot(const QString& member, const QJsonValue& value)
{
    QJsonObject root = validRoot();
    root[member] = value;
    return QJsonDocument(root).toJson();
}

QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(QUORVEX_FIXTURES "/") + name);
    // An unreadable fixture gives empty bytes rather than failing here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Projects: the bed saved with its sources inside, and opened only when all of it is sound.
class TestProjectFile : public QObject
{
    Q_OBJECT

private slots:
    void saveAndOpenGiveTheSameBed();
    void readsWhatTheFormatAllows();
    void readsTheSameInAnySlices_data();
    void readsTheSameInAnySlices();
    void refusesHostileProjects_data();
    void refusesHostileProjects();
};

void TestProjectFile::saveAndOpenGiveTheSameBed()
{
    TestWorkFolder folder;
    BedDocument saved;
    QString error;
    QVERIFY2(saved.replace(fullBed(), &error), qPrintable(error));
    QVERIFY2(saved.saveProject(folder.file("bed.qwproj"), &error), qPrintable(error));
    // The saved file must be exactly the writer's text for the layout.
    QCOMPARE(folder.read("bed.qwproj"), ProjectWriter::text(saved.layout()));

    BedDocument opened;
    QVERIFY2(opened.openProject(folder.file("bed.qwproj"), &error), qPrintable(error));
    QVERIFY(opened.layout() == fullBed());
    // Also compares each item's raw source bytes, in order.
    for (size_t i = 0; i < fullBed().items.size(); ++i)
        QCOMPARE(opened.items()[i].source.bytes, fullBed().items[i].source.bytes);
    // Saved again over the first, the file is the same bytes.
    QVERIFY(opened.saveProject(folder.file("bed.qwproj"), &error));
    QCOMPARE(folder.read("bed.qwproj"), ProjectWriter::text(fullBed()));
    // Hidden files included, nothing but the project is left in the folder after two saves.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bed.qwproj"});
}

void TestProjectFile::readsWhatTheFormatAllows()
{
    // Written by hand: indented, "/" escaped in the data, every optional member left out.
    const ItemSource jpeg = BedFixtures::picture({40, 30}, "jpg");
    QString data = QString::fromLatin1(jpeg.bytes.toBase64());
    // Makes sure the escape below has a slash to work on; with none, the test would prove nothing
    // about "\/".
    QVERIFY(data.contains('/'));
    data.replace("/", "\\/");
    const QByteArray text = "{\n  \"format\": \"quorvexworkshop-project\",\n  \"version\": 1,\n  \"items\": [\n"
                            "    {\"id\": 5, \"name\": \"photo.jpg\", \"route\": \"grey\",\n"
                            "     \"placement\": {\"x\": 1, \"y\": 2, \"width\": 40, \"height\": 30},\n"
                            "     \"source\": {\"kind\": \"picture\", \"format\": \"jpeg\", \"data\": \"" +
                            data.toLatin1() + "\"}}\n  ]\n}\n";
    const ProjectReader::Result read = ProjectReader::parse(text, BedLimits(), "hand.qwproj");
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(int(read.layout.items.size()), 1);
    BedItem expected = BedFixtures::item("photo.jpg", jpeg, Route::LaserGrey, {1, 2, 40, 30});
    expected.id = 5;
    QVERIFY(read.layout.items[0] == expected);
    // With no "order" member, the bed is not in the user's order.
    QVERIFY(!read.layout.userOrdered);
}

void TestProjectFile::readsTheSameInAnySlices_data()
{
    QTest::addColumn<qint64>("slice");
    QTest::addColumn<bool>("escaped");
    // A 1-byte slice splits every token and every "\/" pair across reads, so the result must not
    // depend on where a read ends.
    for (qint64 slice : {1, 3, 7, 4093})
        for (bool escaped : {false, true})
            QTest::addRow("%lld bytes%s", slice, escaped ? ", \\/ in the data" : "") << slice << escaped;
}

void TestProjectFile::readsTheSameInAnySlices()
{
    QFETCH(qint64, slice);
    QFETCH(bool, escaped);
    // Only the base64 holds slashes; escaped, every one of them stands as "\/".
    QByteArray text = ProjectWriter::text(fullBed());
    if (escaped)
        text.replace("/", "\\/");
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    // The last argument is how many bytes the reader takes from the buffer at a time.
    const ProjectReader::Result read = ProjectReader::read(buffer, BedLimits(), "bed.qwproj", slice);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QVERIFY(read.layout == fullBed());
}

void TestProjectFile::refusesHostileProjects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("says");

    const QByteArray valid = QJsonDocument(validRoot()).toJson(QJsonDocument::Compact);
    // Ends the text 40 characters after the first "data":" opening, inside the first item's
    // base64.
    QTest::newRow("cut short in a source") << valid.left(valid.indexOf("\"data\":\"") + 40)
                                           << QStringList{"cut short"};
    QTest::newRow("cut short in the settings") << valid.left(120) << QStringList{"damaged at byte"};
    QTest::newRow("empty file") << QByteArray() << QStringList{"damaged at byte 0"};
    QTest::newRow("not a number") << QByteArray(valid).replace("\"x\":0", "\"x\":NaN") << QStringList{"damaged at byte"};
    // Valid JSON, but not an object at the top.
    QTest::newRow("an array") << QByteArray("[1, 2]") << QStringList{"no JSON object"};
    QTest::newRow("a number") << QByteArray("42") << QStringList{"damaged at byte"};
    QTest::newRow("another format") << withRoot("format", "something-else") << QStringList{"not a QuorvexWorkshop project"};
    // The message must name both the file's version and the one this build reads.
    QTest::newRow("newer version") << withRoot("version", 2) << QStringList{"newer", "version 2", "version 1"};
    // The version must be a JSON number, so the string "1" is refused.
    QTest::newRow("version as text") << withRoot("version", "1") << QStringList{"\"version\""};
    QTest::newRow("order unknown") << withRoot("order", "random") << QStringList{"\"order\""};
    QTest::newRow("items not a list") << withRoot("items", QJsonObject()) << QStringList{"\"items\""};
    QJsonArray many;
    for (int i = 0; i < 10000; ++i)
        many.append(QJsonObject());
    // Each item is an empty object, yet the message names the count and the limit of 1000. The
    // count is reported rather than the first item's missing members.
    QTest::newRow("10,000 items") << withRoot("items", many) << QStringList{"10000 items", "1000"};
    // Items are numbered from 1 in messages.
    QTest::newRow("item not an object") << withRoot("items", QJsonArray{5}) << QStringList{"item 1 is not a JSON object"};

    // 300 identical bytes, given as a JPEG's data with a matching size.
    const QByteArray noise = QByteArray(300, '\x5a');
    QTest::newRow("corrupt picture") << withSource(0, noise)
                                     << QStringList{"item 1 (photo.jpg)", "damaged"};
    QTest::newRow("picture of another format")
        << withSource(0, BedFixtures::picture({40, 30}, "png").bytes)
        << QStringList{"item 1 (photo.jpg)", "not a JPEG"};
    // The data of "abc" is "YWJj"; one character is replaced by "@", which base64 does not use.
    QTest::newRow("data not base64") << QByteArray(withSource(0, "abc")).replace("\"YWJj\"", "\"Y@Jj\"")
                                     << QStringList{"item 1 (photo.jpg)", "base64"};
    // A JSON escape other than "\/" inside the data is refused as bad base64, though the reader
    // accepts "\/" there.
    QTest::newRow("escape in the data") << QByteArray(valid).replace("\"data\":\"", "\"data\":\"\\n")
                                        << QStringList{"item 1 (photo.jpg)", "base64"};
    QTest::newRow("size not as declared") << withItem(0, "source.bytes", 7) << QStringList{"item 1 (photo.jpg)", "declared"};
    // The format is switched to png so the fixture passes the format check and has to be refused
    // by its pixel count.
    QTest::newRow("picture bomb") << withSource(0, fixture("bomb-20000x20000.png")).replace("\"jpeg\"", "\"png\"")
                                  << QStringList{"item 1 (photo.jpg)", "megapixels"};
    QTest::newRow("drawing not SVG") << withSource(1, "<html><body/></html>")
                                     << QStringList{"item 2 (tag.svg)", "not an SVG"};
    QTest::newRow("format and kind differ") << withItem(1, "source.kind", "picture")
                                            << QStringList{"item 2 (tag.svg)", "kept as a picture but its format is svg"};
    QTest::newRow("unknown kind") << withItem(1, "source.kind", "sound") << QStringList{"item 2 (tag.svg)", "\"sound\""};
    QTest::newRow("unknown format") << withItem(1, "source.format", "exe") << QStringList{"item 2 (tag.svg)", "exe"};
    // The data becomes a NUL character followed by "0", which must be reported as damage.
    QTest::newRow("forged data reference") << withItem(1, "source.data", QString(QChar(0)) + "0")
                                           << QStringList{"item 2 (tag.svg)", "damaged"};
    QTest::newRow("no source") << withItem(1, "source", QJsonValue::Undefined)
                               << QStringList{"item 2 (tag.svg)", "\"source\" is missing"};

    // A width below 0 fails the "above 0" rule; the next two rows push a position far outside the
    // bed.
    QTest::newRow("negative size") << withItem(0, "placement.width", -5) << QStringList{"item 1 (photo.jpg)", "above 0"};
    QTest::newRow("1e308") << withItem(0, "placement.x", 1e308) << QStringList{"item 1 (photo.jpg)", "far beyond"};
    QTest::newRow("beyond the bed") << withItem(1, "placement.y", 5000) << QStringList{"item 2 (tag.svg)", "far beyond"};
    QTest::newRow("five quarter turns") << withItem(1, "placement.quarter_turns", 5)
                                        << QStringList{"item 2 (tag.svg)", "turn"};
    // The message shows the name as stored, separators included.
    QTest::newRow("name with a path") << withItem(0, "name", "../../.config/photo.jpg")
                                      << QStringList{"item 1 (../../.config/photo.jpg)", "path separator"};
    QTest::newRow("name with a backslash") << withItem(1, "name", "C:\\tag.svg")
                                           << QStringList{"item 2", "path separator"};
    // With no name, the message has "item 2:" and nothing in parentheses.
    QTest::newRow("no name") << withItem(1, "name", QJsonValue::Undefined)
                             << QStringList{"item 2:", "\"name\" is missing"};

    QTest::newRow("passes as text") << withItem(0, "passes", "3") << QStringList{"item 1 (photo.jpg)", "\"passes\" must be a whole number"};
    // A number with a fraction is refused like a string, because passes must be whole.
    QTest::newRow("passes not whole") << withItem(0, "passes", 2.5) << QStringList{"\"passes\" must be a whole number"};
    QTest::newRow("passes too many") << withItem(0, "passes", 1000) << QStringList{"item 1 (photo.jpg)", "passes"};
    QTest::newRow("speed as text") << withItem(0, "speed", "fast") << QStringList{"\"speed\" must be a number"};
    QTest::newRow("power negative") << withItem(1, "power", -3) << QStringList{"item 2 (tag.svg)", "power"};
    QTest::newRow("placement a list") << withItem(0, "placement", QJsonArray{1, 2})
                                      << QStringList{"\"placement\" must be a JSON object"};
    QTest::newRow("mirrored as text") << withItem(0, "placement.mirrored", "yes")
                                      << QStringList{"\"placement.mirrored\" must be true or false"};
    QTest::newRow("threshold too high") << withItem(0, "preparation.threshold", 300) << QStringList{"threshold"};
    QTest::newRow("unknown dithering") << withItem(0, "preparation.dither", "fancy") << QStringList{"\"fancy\""};
    QTest::newRow("unknown route") << withItem(0, "route", "laser") << QStringList{"route \"laser\""};
    // A drawing may not take the grey route.
    QTest::newRow("drawing burned line by line") << withItem(1, "route", "grey")
                                                 << QStringList{"item 2 (tag.svg)", "drawing"};
    // Item 2 is given the id of item 1, and the message names that id.
    QTest::newRow("two items, one id") << withItem(1, "id", 1) << QStringList{"item 2 (tag.svg)", "id 1"};
}

void TestProjectFile::refusesHostileProjects()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, says);
    TestWorkFolder folder;
    folder.write("hostile.qwproj", text);

    BedDocument document;
    // The document first holds the full bed, so any change made by a failed open would show.
    QVERIFY(document.replace(fullBed()));
    // Spies on the add and remove signals so that a partly applied open would be caught.
    QSignalSpy added(&document, &BedDocument::itemAdded);
    QSignalSpy removed(&document, &BedDocument::itemRemoved);
    QString error;
    QVERIFY(!document.openProject(folder.file("hostile.qwproj"), &error));
    // Every message starts with the path of the file and ": ".
    QVERIFY2(error.startsWith(folder.file("hostile.qwproj") + ": "), qPrintable(error));
    for (const QString& part : says)
        QVERIFY2(error.contains(part), qPrintable(error + " -- lacks: " + part));
    QVERIFY(document.layout() == fullBed());
    QCOMPARE(added.count() + removed.count(), 0);
    // The refused file is left on disk exactly as written.
    QCOMPARE(folder.read("hostile.qwproj"), text);
}

QTEST_MAIN(TestProjectFile)
#include "tst_project_file.moc"
