/*
 * Exercises SvgItem and PixmapItem on a PGraphicsScene by sending synthetic hover and mouse events
 * straight to the items, then checks their rectangle, position, cursor, bounding box and signals.
 * hover() and Pointer build events that carry both the scene position and the item-local position.
 * Pointer remembers where the button went down, so every move and release carries the press point
 * that a drag or resize is measured from. Other tests call the scene's ScaleSelected, SelectedPos,
 * ClearItems and DeleteSelected operations directly, and check how key presses are handled.
 */
#include "ItemResize.h"
#include "PGraphicsScene.h"
#include "PixmapItem.h"
#include "SvgItem.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// sendEvent hands the event to the item directly without hit-testing, so points outside the item's
// shape still reach it.
void hover(QGraphicsScene& scene, QGraphicsItem* item, QEvent::Type type, const QPointF& at)
{
    QGraphicsSceneHoverEvent event(type);
    event.setScenePos(at);
    // The item-local position is derived from the item's current transform, keeping it consistent
    // with the scene position for items placed away from the origin.
    event.setPos(item->mapFromScene(at));
    scene.sendEvent(item, &event);
}

// An aggregate, so tests write Pointer{scene, item, {}}. downAt stays at the origin until press()
// sets it.
struct Pointer
{
    QGraphicsScene& scene;
    QGraphicsItem* item;
    QPointF downAt;

    void send(QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(at);
        event.setPos(item->mapFromScene(at));
        event.setButton(button);
        event.setButtons(buttons);
        // Only the left button's down position is filled in; every press in these tests uses the
        // left button.
        event.setButtonDownScenePos(Qt::LeftButton, downAt);
        // Mapped with the item's current position, so once a drag has moved the item, the local
        // down point shifts while the scene down point stays fixed.
        event.setButtonDownPos(Qt::LeftButton, item->mapFromScene(downAt));
        scene.sendEvent(item, &event);
    }
    void press(const QPointF& at)
    {
        downAt = at;
        send(QEvent::GraphicsSceneMousePress, at, Qt::LeftButton, Qt::LeftButton);
    }
    // A move changes no button, but the left button stays held, as it does during a drag.
    void move(const QPointF& at) { send(QEvent::GraphicsSceneMouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(const QPointF& at)
    {
        send(QEvent::GraphicsSceneMouseRelease, at, Qt::LeftButton, Qt::NoButton);
    }
};

// The rectangle starts at the item's local origin, and pos places that origin in the scene. The
// scene owns the item from addItem onward.
SvgItem* svgItem(QGraphicsScene& scene, const QSizeF& size, const QPointF& pos = {})
{
    auto* item = new SvgItem;
    item->ResetRect(QRectF(QPointF(), size));
    item->setPos(pos);
    scene.addItem(item);
    return item;
}

PixmapItem* pixmapItem(QGraphicsScene& scene, const QSizeF& size, const QPointF& pos = {})
{
    auto* item = new PixmapItem;
    item->ResetRect(QRectF(QPointF(), size));
    item->setPos(pos);
    scene.addItem(item);
    return item;
}

} // namespace

// Selecting, dragging and resizing placed items, and the scene's operations on them.
class TestPlacedItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true")); }
    void resizeStepExample();
    void handleZoneBounds();
    void pictureHoverTolerances();
    void pictureIgnoresMovesOverTheZeroLines();
    void releaseAnnouncesTheRectangle();
    void pictureResizeStep();
    void resizeCannotTurnAnItemInsideOut();
    void scaleSelected();
    void selectedPos();
    void clearItemsDestroysPlacedItems();
    void keysStopAtTheScene();
};

// A hover on the bottom-right corner (100, 50) arms a resize. Dragging by (10, 2) is expected to
// give 110 x 55: the width follows the pointer and the height keeps the 2:1 ratio instead of the
// pointer's 52. The item then sits at (-5, -1), its reported rect is (5, 1, 110, 55), and its
// bounding rect is the item rect grown by 2 on every side.
void TestPlacedItems::resizeStepExample()
{
    PGraphicsScene scene;
    SvgItem* item = svgItem(scene, QSizeF(100, 50));
    QSignalSpy reported(item, &SvgItem::SigPosTag);
    hover(scene, item, QEvent::GraphicsSceneHoverMove, QPointF(100, 50));
    QVERIFY(item->isResizing());
    QCOMPARE(item->cursorShape(), Qt::SizeFDiagCursor);
    Pointer pointer{scene, item, {}};
    pointer.press(QPointF(100, 50));
    pointer.move(QPointF(110, 52));
    QCOMPARE(item->itemRect(), QRectF(0, 0, 110, 55));
    QCOMPARE(item->pos(), QPointF(-5, -1));
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported[0][0].toRectF(), QRectF(5, 1, 110, 55));
    QCOMPARE(item->boundingRect(), QRectF(-2, -2, 114, 59));
}

void TestPlacedItems::handleZoneBounds()
{
    // With the corner at (100, 50) and zone size 8, the point (107.9, 57.9) lies inside the zone.
    // (108, 50) lies just outside to the right, and (92, 50), 8 units inward, lies outside as
    // well.
    QVERIFY(ItemResize::inHandleZone({0, 0}, QRectF(0, 0, 100, 50), {107.9, 57.9}, 8));
    QVERIFY(!ItemResize::inHandleZone({0, 0}, QRectF(0, 0, 100, 50), {108, 50}, 8));
    QVERIFY(!ItemResize::inHandleZone({0, 0}, QRectF(0, 0, 100, 50), {92, 50}, 8));

    PGraphicsScene scene;
    SvgItem* item = svgItem(scene, QSizeF(100, 50));
    hover(scene, item, QEvent::GraphicsSceneHoverMove, QPointF(107.9, 57.9));
    QVERIFY(item->isResizing());
    hover(scene, item, QEvent::GraphicsSceneHoverMove, QPointF(108, 50));
    QVERIFY(!item->isResizing());
    // Outside the zone the cursor is expected to switch to the move shape, and leaving the item
    // restores the arrow.
    QCOMPARE(item->cursorShape(), Qt::SizeAllCursor);
    hover(scene, item, QEvent::GraphicsSceneHoverLeave, QPointF(300, 300));
    QCOMPARE(item->cursorShape(), Qt::ArrowCursor);
}

// A picture is expected to show the diagonal cursor on entering at (115, 50) without arming a
// resize, then the move cursor on a move at that same point. Only at (109, 55) does it arm. Its
// bounding rect, 120 x 70, is the 100 x 50 rect extended by 20 to the right and bottom.
void TestPlacedItems::pictureHoverTolerances()
{
    PGraphicsScene scene;
    PixmapItem* item = pixmapItem(scene, QSizeF(100, 50));
    QSignalSpy hidden(item, &PixmapItem::Sig_HidePosTag);
    hover(scene, item, QEvent::GraphicsSceneHoverEnter, QPointF(115, 50));
    QCOMPARE(item->cursorShape(), Qt::SizeFDiagCursor);
    QVERIFY(!item->isResizing()); // entering never arms a resize
    hover(scene, item, QEvent::GraphicsSceneHoverMove, QPointF(115, 50));
    QCOMPARE(item->cursorShape(), Qt::SizeAllCursor);
    QVERIFY(!item->isResizing());
    hover(scene, item, QEvent::GraphicsSceneHoverMove, QPointF(109, 55));
    QVERIFY(item->isResizing());
    hover(scene, item, QEvent::GraphicsSceneHoverLeave, QPointF(300, 300));
    QVERIFY(!item->isResizing());
    // Leaving the picture emits Sig_HidePosTag exactly once.
    QCOMPARE(hidden.count(), 1);
    QCOMPARE(item->boundingRect(), QRectF(0, 0, 120, 70));
}

// Moves whose pointer goes to a negative x or to y 0 are expected to leave the picture where it
// is. The move to (80, 80) shifts it by (20, 20) from (50, 50), measured from the press at (60,
// 60) and not from the ignored moves.
void TestPlacedItems::pictureIgnoresMovesOverTheZeroLines()
{
    PGraphicsScene scene;
    PixmapItem* item = pixmapItem(scene, QSizeF(100, 50), QPointF(50, 50));
    item->setSelected(true);
    Pointer pointer{scene, item, {}};
    pointer.press(QPointF(60, 60));
    pointer.move(QPointF(-10, 70));
    QCOMPARE(item->pos(), QPointF(50, 50));
    pointer.move(QPointF(70, 0));
    QCOMPARE(item->pos(), QPointF(50, 50));
    pointer.move(QPointF(80, 80));
    QCOMPARE(item->pos(), QPointF(70, 70));
}

// Dragging the SVG by (10, 5) moves it from (10, 10) to (20, 15). Exactly one rect report comes,
// with the item's own 40 x 30 size at the origin.
void TestPlacedItems::releaseAnnouncesTheRectangle()
{
    PGraphicsScene scene;
    SvgItem* svg = svgItem(scene, QSizeF(40, 30), QPointF(10, 10));
    QSignalSpy svgReported(svg, &SvgItem::SigPosTag);
    Pointer onSvg{scene, svg, {}};
    onSvg.press(QPointF(20, 20));
    onSvg.move(QPointF(30, 25));
    onSvg.release(QPointF(30, 25));
    QCOMPARE(svg->pos(), QPointF(20, 15));
    QCOMPARE(svgReported.count(), 1);
    QCOMPARE(svgReported[0][0].toRectF(), QRectF(0, 0, 40, 30));

    PixmapItem* picture = pixmapItem(scene, QSizeF(100, 50));
    QStringList order;
    // Records each signal in order. A corner drag by (20, 10) on a 100 x 50 picture keeps 2:1 at
    // 120 x 60, and the expected sequence is two reports, a hide, then one more report.
    connect(picture, &PixmapItem::SigPosTag,
            [&](QRectF r) { order << QString("pos %1x%2").arg(r.width()).arg(r.height()); });
    connect(picture, &PixmapItem::Sig_HidePosTag, [&] { order << "hide"; });
    hover(scene, picture, QEvent::GraphicsSceneHoverMove, QPointF(100, 50));
    Pointer onPicture{scene, picture, {}};
    onPicture.press(QPointF(100, 50));
    onPicture.move(QPointF(120, 60));
    onPicture.release(QPointF(120, 60));
    QCOMPARE(order, (QStringList{"pos 120x60", "pos 120x60", "hide", "pos 120x60"}));
    QVERIFY(!picture->isResizing());
}

// A 300 x 200 JPEG is resized from its corner by 30 pixels to the right. It is expected to become
// 330 x 220, keeping 3:2, and to re-render the picture at that size.
void TestPlacedItems::pictureResizeStep()
{
    PGraphicsScene scene;
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QTemporaryDir dir;
    image.save(dir.filePath("p.jpg"));
    auto* picture = new PixmapItem;
    picture->setFileName(dir.filePath("p.jpg"));
    picture->ResetRect(QRectF(0, 0, 300, 200));
    scene.addItem(picture);
    hover(scene, picture, QEvent::GraphicsSceneHoverMove, QPointF(300, 200));
    Pointer pointer{scene, picture, {}};
    pointer.press(QPointF(300, 200));
    // Both debug lines are expected, in this exact text, during the move. QTest fails the test if
    // an ignored message never arrives, so these must be registered before the move.
    QTest::ignoreMessage(QtDebugMsg, "in the pixitem reset rect");
    QTest::ignoreMessage(QtDebugMsg, "\"W:33 H:22\"");
    pointer.move(QPointF(330, 200));
    QCOMPARE(picture->itemRect(), QRectF(0, 0, 330, 220));
    QCOMPARE(picture->renderedPicture().size(), QSize(330, 220));
    // The centre pixel (165, 110) of the 330 x 220 rendering should be near pure blue.
    QVERIFY(qBlue(picture->renderedPicture().pixel(165, 110)) > 245); // drawn from the original
}

// Dragging the corner far past the left edge is expected to stop at 1 x 0.5, still 2:1, and a
// further drag never goes below a width of 1. A 0 x 0 item is expected not to resize at all.
void TestPlacedItems::resizeCannotTurnAnItemInsideOut()
{
    PGraphicsScene scene;
    SvgItem* item = svgItem(scene, QSizeF(100, 50));
    hover(scene, item, QEvent::GraphicsSceneHoverMove, QPointF(100, 50));
    Pointer pointer{scene, item, {}};
    pointer.press(QPointF(100, 50));
    pointer.move(QPointF(-400, 50));
    QCOMPARE(item->itemRect().width(), 1.0);
    QCOMPARE(item->itemRect().height(), 0.5);
    pointer.move(QPointF(-800, 50));
    QVERIFY(item->itemRect().width() >= 1.0);

    SvgItem* flat = svgItem(scene, QSizeF(0, 0));
    hover(scene, flat, QEvent::GraphicsSceneHoverMove, QPointF(0, 0));
    Pointer onFlat{scene, flat, {}};
    onFlat.press(QPointF(0, 0));
    onFlat.move(QPointF(30, 30));
    QCOMPARE(flat->itemRect(), QRectF(0, 0, 0, 0));
}

// ScaleSelected(50) is expected to scale each selected item so its width becomes 50, with the
// height scaled by the same factor: 100 x 40 becomes 50 x 20 and 20 x 80 becomes 50 x 200. A
// zero-width item, an unselected item and positions stay unchanged.
void TestPlacedItems::scaleSelected()
{
    PGraphicsScene scene;
    SvgItem* wide = svgItem(scene, QSizeF(100, 40), QPointF(10, 10));
    PixmapItem* tall = pixmapItem(scene, QSizeF(20, 80), QPointF(200, 10));
    SvgItem* flat = svgItem(scene, QSizeF(0, 30));
    SvgItem* unselected = svgItem(scene, QSizeF(10, 10));
    for (QGraphicsItem* item : QList<QGraphicsItem*>{wide, tall, flat})
        item->setSelected(true);
    scene.ScaleSelected(50);
    QCOMPARE(wide->pos(), QPointF(10, 10));
    QCOMPARE(wide->itemRect(), QRectF(0, 0, 50, 20));
    QCOMPARE(tall->itemRect(), QRectF(0, 0, 50, 200));
    QCOMPARE(flat->itemRect(), QRectF(0, 0, 0, 30));
    QCOMPARE(unselected->itemRect(), QRectF(0, 0, 10, 10));
}

// SelectedPos is expected to give the origin when nothing is selected, or when only a plain
// rectangle item is selected. It gives the selected placed item's position otherwise.
void TestPlacedItems::selectedPos()
{
    PGraphicsScene scene;
    QCOMPARE(scene.SelectedPos(), QPointF(0, 0));
    auto* other = scene.addRect(0, 0, 10, 10);
    other->setFlag(QGraphicsItem::ItemIsSelectable);
    other->setPos(33, 44);
    other->setSelected(true);
    QCOMPARE(scene.SelectedPos(), QPointF(0, 0));
    SvgItem* item = svgItem(scene, QSizeF(30, 30));
    item->setPos(120.5, 40);
    item->setSelected(true);
    QCOMPARE(scene.SelectedPos(), QPointF(120.5, 40));
}

// ClearItems is expected to delete every placed item, so each QPointer becomes null. A second call
// on the empty scene must still log its two size lines, both 0.
void TestPlacedItems::clearItemsDestroysPlacedItems()
{
    PGraphicsScene scene;
    QPointer<SvgItem> a = svgItem(scene, QSizeF(1, 1));
    QPointer<SvgItem> b = svgItem(scene, QSizeF(2, 2));
    QPointer<PixmapItem> c = pixmapItem(scene, QSizeF(3, 3));
    QTest::ignoreMessage(QtDebugMsg, "\"the item size is:3 \"");
    QTest::ignoreMessage(QtDebugMsg, "\"after delete the item size is:0 \"");
    scene.ClearItems();
    QVERIFY(!a && !b && !c);
    QTest::ignoreMessage(QtDebugMsg, "\"the item size is:0 \"");
    QTest::ignoreMessage(QtDebugMsg, "\"after delete the item size is:0 \"");
    scene.ClearItems();
}

// With an editable text item focused, a letter key sent to the scene is expected not to reach it,
// and the text stays "abc".
void TestPlacedItems::keysStopAtTheScene()
{
    PGraphicsScene scene;
    auto* text = scene.addText(QStringLiteral("abc"));
    text->setTextInteractionFlags(Qt::TextEditorInteraction);
    text->setFlag(QGraphicsItem::ItemIsSelectable);
    scene.setFocusItem(text);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(&scene, &letter);
    QCOMPARE(text->toPlainText(), QStringLiteral("abc"));

    // Delete is the window's to carry out, since it also removes the bed's selected items.
    QSignalSpy asked(&scene, &PGraphicsScene::deleteRequested);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene, &del);
    QCOMPARE(asked.count(), 1);

    QPointer<SvgItem> selected = svgItem(scene, QSizeF(5, 5));
    QPointer<SvgItem> kept = svgItem(scene, QSizeF(5, 5));
    selected->setSelected(true);
    text->setSelected(true);
    // Only the selected placed item is expected to be destroyed. The unselected item and the
    // selected text item both remain, which accounts for the two items left.
    scene.DeleteSelected();
    QVERIFY(!selected);
    QVERIFY(kept);
    QCOMPARE(scene.items().size(), 2); // placed pictures only: the text stays
}

QTEST_MAIN(TestPlacedItems)
#include "tst_placed_items.moc"
