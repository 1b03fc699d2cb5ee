/*
 * Loads SVG and picture files into a PGraphicsScene with AddFile and checks the items placed:
 * their type, position, selection, size and number, plus the edited SVG text written to tmp.svg.
 * Files are written into the TestWorkFolder fixture. placed() lists the scene's items bottom to
 * top, and itemSize() reads the item rectangle of either item type.
 */
#include "PGraphicsScene.h"
#include "PixmapItem.h"
#include "SvgItem.h"
#include "TestWorkFolder.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

QList<QGraphicsItem*> placed(const QGraphicsScene& scene)
{
    QList<QGraphicsItem*> out;
    for (QGraphicsItem* item : scene.items(Qt::AscendingOrder))
        out << item;
    return out;
}

QSizeF itemSize(QGraphicsItem* item)
{
    if (auto* svg = qgraphicsitem_cast<SvgItem*>(item))
        return svg->itemRect().size();
    if (auto* picture = qgraphicsitem_cast<PixmapItem*>(item))
        return picture->itemRect().size();
    // Marks any item that is neither an SvgItem nor a PixmapItem.
    return QSizeF(-1, -1);
}

} // namespace

// Putting files on the bed.
class TestSceneImport : public QObject
{
    Q_OBJECT

private slots:
    void svgSizes_data();
    void svgSizes();
    void editedTextGoesToTmpSvg();
    void picturesAndSuffixes();
    void sameFileTwice();
    void unreadableFiles();

private:
    TestWorkFolder folder;
};

void TestSceneImport::svgSizes_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QSizeF>("size");
    const QByteArray ns = "xmlns='http://www.w3.org/2000/svg'";
    // Millimetre width and height are expected to give the size, whatever the viewBox says.
    QTest::newRow("A4 in millimetres")
        << QByteArray(
               "<svg " + ns +
               " width=\"210mm\" height=\"297mm\" viewBox=\"0 0 10 10\"><rect width='5' height='5'/></svg>")
        << QSizeF(210, 297);
    // Unitless numbers are expected to be taken as the size as they stand.
    QTest::newRow("pixels, view box blanked")
        << QByteArray("<svg " + ns + " width=\"800\" height=\"600\" viewBox=\"0 0 800 600\"/>")
        << QSizeF(800, 600);
    // The first "mm" number in the tag, the stroke width of 0.5, is expected to be taken as the
    // width.
    QTest::newRow("stroke-width captured first")
        << QByteArray("<svg " + ns + " stroke-width=\"0.5mm\" width=\"100mm\" height=\"40mm\"/>")
        << QSizeF(0.5, 40);
    QTest::newRow("width without height")
        << QByteArray("<svg " + ns + " width=\"50mm\" viewBox=\"0 0 50 50\"/>") << QSizeF(50, 0);
    // Without a usable millimetre width the item keeps the renderer's size for the edited text.
    QTest::newRow("two points in the number")
        << QByteArray("<svg " + ns + " width=\"1.2.3mm\" height=\"7mm\"/>") << QSizeF(0, 0);
    // Four hundred nines must not produce an infinite or overflowing size; 0 x 0 is expected.
    QTest::newRow("endless digits") << QByteArray("<svg " + ns + " width=\"" + QByteArray(400, '9') +
                                                  "mm\" height=\"5mm\"/>")
                                    << QSizeF(0, 0);
    // These rows only require a finite size, which the negative sentinel signals to svgSizes().
    QTest::newRow("not a number") << QByteArray("<svg " + ns + " width=\"abc mm\" height=\"20\"/>")
                                  << QSizeF(-1, -1);
    QTest::newRow("negative") << QByteArray("<svg " + ns + " width=\"-5mm\" height=\"5mm\"/>")
                              << QSizeF(-1, -1);
}

void TestSceneImport::svgSizes()
{
    QFETCH(QByteArray, document);
    QFETCH(QSizeF, size);
    folder.write("drawing.svg", document);
    PGraphicsScene scene;
    scene.AddFile(folder.file("drawing.svg"));
    const auto items = placed(scene);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0]->type(), int(SvgItem::Type));
    QCOMPARE(items[0]->pos(), QPointF(0, 0));
    QVERIFY(!items[0]->isSelected());
    const QSizeF got = itemSize(items[0]);
    QVERIFY(std::isfinite(got.width()) && std::isfinite(got.height()));
    if (size.width() >= 0) // a negative size stands for "any finite size"
        QCOMPARE(got, size);
}

// Expects tmp.svg to have the root tag's width, height and viewBox blanked out while nested
// viewBox attributes stay untouched.
void TestSceneImport::editedTextGoesToTmpSvg()
{
    const QByteArray document =
        "<svg xmlns='http://www.w3.org/2000/svg' width=\"20mm\" height=\"10mm\" "
        "viewBox=\"0 0 20 10\"><g viewBox=\"-1 0 5 5\"/><g viewBox=\"0,0,5,5\"/></svg>";
    folder.write("drawing.svg", document);
    PGraphicsScene scene;
    scene.AddFile(folder.file("drawing.svg"));
    const QByteArray edited = folder.read("tmp.svg");
    QCOMPARE(edited, QByteArray("<svg xmlns='http://www.w3.org/2000/svg'      ><g viewBox=\"-1 0 5 5\"/>"
                                "<g viewBox=\"0,0,5,5\"/></svg>"));
}

void TestSceneImport::picturesAndSuffixes()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(folder.file("photo.jpg"), "JPEG");
    picture.save(folder.file("photo.jpeg"), "JPEG");
    picture.save(folder.file("PHOTO.JPG"), "JPEG");
    picture.save(folder.file("photo.png"), "PNG");
    QFile::copy(folder.file("photo.jpg"), folder.file("photo"));
    PGraphicsScene scene;
    QSignalSpy relayed(&scene, &PGraphicsScene::SigRect);
    // Five files in varied cases and suffixes, plus one with no suffix; only two pictures are
    // expected to be placed, each 64 x 48.
    for (const char* name : {"PHOTO.JPG", "photo.png", "photo", "photo.jpg", "photo.jpeg"})
        scene.AddFile(folder.file(name));
    const auto items = placed(scene);
    QCOMPARE(items.size(), 2);
    for (QGraphicsItem* item : items) {
        QCOMPARE(item->type(), int(PixmapItem::Type));
        QCOMPARE(itemSize(item), QSizeF(64, 48));
    }
    // Each item reports to the scene, which relays.
    emit static_cast<PixmapItem*>(items[0])->SigPosTag(QRectF(1, 2, 3, 4));
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed[0][0].toRectF(), QRectF(1, 2, 3, 4));
}

// Adding the same file twice is expected to give two separate items, both at the origin.
void TestSceneImport::sameFileTwice()
{
    folder.write("drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width=\"30mm\" height=\"10mm\"/>");
    PGraphicsScene scene;
    scene.AddFile(folder.file("drawing.svg"));
    scene.AddFile(folder.file("drawing.svg"));
    const auto items = placed(scene);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0]->pos(), QPointF(0, 0));
    QCOMPARE(items[1]->pos(), QPointF(0, 0));
}

void TestSceneImport::unreadableFiles()
{
    folder.write("empty.svg", "");
    // The length 8 is passed explicitly because the third byte is NUL, and a plain C string would
    // end there.
    folder.write("binary.svg", QByteArray("\x01\x02\x00\x05<svg", 8));
    folder.write("broken.jpg", "not a picture");
    PGraphicsScene scene;
    for (const char* name : {"missing.svg", "empty.svg", "binary.svg", "broken.jpg", "missing.jpg"})
        scene.AddFile(folder.file(name));
    const auto items = placed(scene);
    // Every file, whether missing, empty or unreadable, is still expected to get an item, each
    // sized 0 x 0.
    QCOMPARE(items.size(), 5);
    for (QGraphicsItem* item : items)
        QVERIFY2(itemSize(item) == QSizeF(0, 0), qPrintable(QString::number(item->type())));
}

QTEST_MAIN(TestSceneImport)
#include "tst_scene_import.moc"
