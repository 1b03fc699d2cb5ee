/*
 * Shows a real RenderForm window and checks the Graph view inside it: the OpenGL viewport, the 1.2
 * start zoom, the geometry of the rulers and corner, wheel zoom around the pointer, signals and
 * scaling relayed from items, and the pixels actually drawn. init creates and shows a fresh form
 * before each test and cleanup deletes it, so zoom and scroll state never carry over between
 * tests. Input files are written into a TestWorkFolder and loaded through AddFile.
 */
#include "Graph.h"
#include "PGraphicsScene.h"
#include "QtCornerBox.h"
#include "QtRuleBar.h"
#include "RenderForm.h"
#include "SvgItem.h"
#include "TestWorkFolder.h"

#include <QGLWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds a vertical wheel event at viewport point at with the given angle delta, where 120 is one
// notch. It goes to the viewport, the widget a QGraphicsView takes wheel events on.
void wheel(Graph* view, const QPoint& at, int delta)
{
    QWheelEvent event(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &event);
}

} // namespace

// The work area the main window embeds: the real OpenGL view, its zoom and its rulers.
class TestRenderForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { delete form; }
    void buildsTheViewOnOpenGL();
    void wheelZoomLimitsAndAnchor();
    void rulersFollowTheView();
    void relaysRectanglesAndScales();
    void drawsItemsAndSelectionFrame();

private:
    RenderForm* form = nullptr;
    TestWorkFolder folder;
};

void TestRenderForm::init()
{
    form = new RenderForm;
    form->resize(586, 565);
    form->show();
    // Waits until the window is shown, so view sizes and the GL context exist before the tests
    // measure them.
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

void TestRenderForm::buildsTheViewOnOpenGL()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    QVERIFY(qobject_cast<QGLWidget*>(form->view()->viewport()));
    QCOMPARE(form->workScene()->sceneRect(), QRectF(0, 0, 3000, 3000));
    QCOMPARE(form->view()->transform().m11(), 1.2);
    QCOMPARE(form->view()->dragMode(), QGraphicsView::ScrollHandDrag);
    QCOMPARE(form->view()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(form->view()->focusPolicy(), Qt::NoFocus);
    // The rulers are 16 pixels thick and start after the 16 x 16 corner; each runs the view's
    // length less 17.
    QCOMPARE(form->view()->horizontalRuler()->geometry(), QRect(16, 0, form->view()->width() - 17, 16));
    QCOMPARE(form->view()->verticalRuler()->geometry(), QRect(0, 16, 16, form->view()->height() - 17));
    QCOMPARE(form->view()->corner()->geometry(), QRect(0, 0, 16, 16));
}

void TestRenderForm::wheelZoomLimitsAndAnchor()
{
    Graph* view = form->view();
    const QPoint at(200, 150);
    // Zooming out is expected to stop at the start zoom of 1.2.
    wheel(view, at, -120); // back at the start zoom: nothing
    QCOMPARE(view->transform().m11(), 1.2);
    const QPointF under = view->mapToScene(at);
    // One notch in is expected to multiply the zoom by 1.2, from 1.2 to 1.44. The scene point
    // under the pointer should move by less than one unit.
    wheel(view, at, 120);
    QVERIFY(qAbs(view->transform().m11() - 1.44) < 1e-9);
    const QPointF after = view->mapToScene(at);
    QVERIFY2(QLineF(under, after).length() < 1.0, qPrintable(QString("%1,%2").arg(after.x()).arg(after.y())));
    wheel(view, at, -120);
    QVERIFY(qAbs(view->transform().m11() - 1.2) < 1e-9);

    // Without a cap, 300 notches in would reach 1.2 to the 301st power. The zoom is expected to
    // stay below 1000 with finite mapping, and the same number of notches out should return to 1.2
    // within 1e-6.
    for (int i = 0; i < 300; ++i)
        wheel(view, at, 120);
    QVERIFY(view->transform().m11() < 1000);
    QVERIFY(std::isfinite(view->mapToScene(at).x()));
    for (int i = 0; i < 300; ++i)
        wheel(view, at, -120);
    QVERIFY(qAbs(view->transform().m11() - 1.2) < 1e-6);
}

void TestRenderForm::rulersFollowTheView()
{
    Graph* view = form->view();
    QtRuleBar* h = view->horizontalRuler();
    QtRuleBar* v = view->verticalRuler();
    QCOMPARE(h->rangeLower(), 0.0);
    QCOMPARE(v->rangeLower(), 0.0);
    QVERIFY(h->rangeUpper() > 0);
    QVERIFY(v->rangeUpper() < 0); // the vertical ruler reads the negated scene y
    // The upper end is expected to be the visible width after the ruler, divided by the zoom:
    // (width - 16) / 1.2.
    QVERIFY(qAbs(h->rangeUpper() - (view->width() - 16) / 1.2) < 1e-6);

    // Scrolling 120 pixels at zoom 1.2 should move the ruler's lower end to 100 units.
    view->horizontalScrollBar()->setValue(120);
    QVERIFY(qAbs(h->rangeLower() - 100) < 1e-6);

    // A plain pointer move over the viewport; both rulers are expected to hold the same viewport
    // point.
    QMouseEvent move(QEvent::MouseMove, QPointF(77, 55), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QCOMPARE(h->pointer(), QPoint(77, 55));
    QCOMPARE(v->pointer(), QPoint(77, 55));
}

void TestRenderForm::relaysRectanglesAndScales()
{
    folder.write(
        "d.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width=\"100mm\" height=\"40mm\" viewBox=\"0 0 100 40\">"
        "<rect width='100' height='40'/></svg>");
    // Expects one SigRect from the form for one SigPosTag from the item, and SlotLineEditScale(25)
    // to rescale the 100 x 40 drawing to 25 x 10.
    QSignalSpy relayed(form, &RenderForm::SigRect);
    form->AddFile(folder.file("d.svg"));
    auto* item = qgraphicsitem_cast<SvgItem*>(form->workScene()->items().value(0));
    QVERIFY(item);
    emit item->SigPosTag(QRectF(0, 0, 100, 40));
    QCOMPARE(relayed.count(), 1);
    item->setPos(12, 34);
    item->setSelected(true);
    QCOMPARE(form->SelectedPos(), QPointF(12, 34));
    form->SlotLineEditScale(25);
    QCOMPARE(item->itemRect(), QRectF(0, 0, 25, 10));
    form->ClearItems();
    QVERIFY(form->workScene()->items().isEmpty());
}

void TestRenderForm::drawsItemsAndSelectionFrame()
{
    // A black drawing 100 x 50 mm at (20, 20) and a red picture 60 x 40 at (200, 30), selected.
    folder.write(
        "d.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width=\"100mm\" height=\"50mm\" viewBox=\"0 0 100 50\">"
        "<rect width='100' height='50' fill='black'/></svg>");
    QImage red(60, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Quality 100 keeps the JPEG's colour close enough to pure red for the isRed thresholds.
    red.save(folder.file("p.jpg"), "JPEG", 100);
    form->AddFile(folder.file("d.svg"));
    form->AddFile(folder.file("p.jpg"));
    // In ascending stacking order, items[0] is the drawing added first and items[1] is the
    // picture.
    const auto items = form->workScene()->items(Qt::AscendingOrder);
    QCOMPARE(items.size(), 2);
    items[0]->setPos(20, 20);
    items[1]->setPos(200, 30);
    items[1]->setSelected(true);

    auto* gl = qobject_cast<QGLWidget*>(form->view()->viewport());
    gl->repaint();
    // Repainting first ensures the frame buffer holds the current scene with both items in place.
    const QImage shot = gl->grabFrameBuffer();
    QVERIFY(!shot.isNull());
    shot.save(QStringLiteral(QUORVEX_BINARY_DIR "/work-area.png"));
    // Viewport pixels are shot pixels, because the viewport is the GL widget that was grabbed.
    auto at = [&](double x, double y) { // scene point to viewport pixel
        const QPoint p = form->view()->mapFromScene(QPointF(x, y));
        return shot.pixel(p);
    };
    auto isRed = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; };
    auto isBlack = [](QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; };
    auto isGreen = [](QRgb c) { return qGreen(c) > 180 && qRed(c) < 150 && qBlue(c) < 100; };
    // (70, 45) lies inside the drawing, which spans 20-120 by 20-70. (230, 50) lies inside the
    // picture, 200-260 by 30-70. (150, 100) lies outside both.
    QVERIFY(isBlack(at(70, 45)));
    QVERIFY(isRed(at(230, 50)));
    QVERIFY(!isBlack(at(150, 100)) && !isRed(at(150, 100)));
    // The selection frame: the green dash-dot-dot line along the picture's left edge.
    int green = 0;
    // Scans rows 32 to 67 along the picture's left edge, x from 197 to 201 in quarter units, and
    // counts the rows with any green. A dashed line leaves gaps, so only more than 5 rows are
    // required.
    for (int y = 32; y < 68; ++y) {
        bool found = false;
        for (double x = 197; x <= 201; x += 0.25)
            found |= isGreen(at(x, y));
        green += found;
    }
    QVERIFY2(green > 5, qPrintable(QString::number(green)));
    // The point (19.6, 40) is just left of the unselected drawing's edge at x 20.
    QVERIFY(!isGreen(at(19.6, 40))); // the drawing is not selected
}

QTEST_MAIN(TestRenderForm)
#include "tst_render_form.moc"
