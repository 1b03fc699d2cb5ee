/*
 * Drives the main window's bed through its own buttons, list and scene, and checks that the
 * document, the list rows and the scene graphics agree after each action. The Bed helper holds a
 * temporary work folder, a RecordingPrompts and a shown window. Answers to file and confirm
 * prompts are queued in the prompts before the click that asks for them, and the messages and
 * questions shown are read back from it. Opening a file writes it under "pictures" first, queues
 * its path as the next file answer, then clicks Open. Project tests also read what LastProject
 * stores in the current directory.
 */
#include "BedDocument.h"
#include "BedFixtures.h"
#include "BedItemGraphic.h"
#include "BedItemList.h"
#include "BedSceneSync.h"
#include "Draw.h"
#include "ImgBinaryEdit.h"
#include "LastProject.h"
#include "PGraphicsScene.h"
#include "RecordingPrompts.h"
#include "RenderForm.h"
#include "TestWorkFolder.h"
#include "ui_Draw.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// The main window in a temporary work folder, with pictures and drawings to open.
struct Bed
{
    // Members are built in this order and destroyed in reverse, so the window goes before the
    // prompts and the folder it works in.
    TestWorkFolder folder;
    RecordingPrompts prompts;
    Draw window;

    Bed()
    {
        // Every file that open() writes goes under this subfolder, so it has to exist before the
        // first open.
        QDir(folder.path()).mkdir("pictures");
        window.show();
    }
    // Closes the window's binarisation editor when the fixture ends.
    ~Bed() { window.binarisationEditor()->close(); }

    BedDocument* document() { return window.bedDocument(); }
    // Looked up by object name on each call; findChild gives null if the form has no list named
    // listItems.
    BedItemList* list() const { return window.findChild<BedItemList*>("listItems"); }
    // Defaults to QPushButton so button lookups need no template argument; other widget kinds name
    // their type.
    template <typename T = QPushButton> T* child(const char* name) const { return window.findChild<T*>(name); }

    // Opens a new file name (a PNG picture, or a drawing for ".svg") as the user does.
    void open(const QString& name)
    {
        // A name ending in ".svg" gets an 80 × 50 drawing with one path; any other name gets a 60
        // × 40 picture, whatever its suffix.
        const ItemSource source = name.endsWith(".svg") ? BedFixtures::drawing("M10 10 H60 V40 Z", 80, 50)
                                                        : BedFixtures::picture(QSize(60, 40));
        folder.write("pictures/" + name, source.bytes);
        // The answer has to be queued before the click; with an empty queue the click is taken as
        // cancelled, as openAddsToTheBed shows.
        prompts.fileAnswers << folder.file("pictures/" + name);
        window.form()->file->click();
    }

    // Leaves ids[0] and ids[1] as the pictures a.png and b.png and ids[2] as the drawing c.svg,
    // which the tests below index into.
    void openThree()
    {
        // Pictures before drawings: the default order keeps them as opened.
        for (const char* name : {"a.png", "b.png", "c.svg"})
            open(name);
    }

    void selectRows(const QList<int>& rows)
    {
        // Cleared first, so the rows given become the whole selection; rows are list positions,
        // not item ids, and the scene follows, as listAndSceneSelectTogether checks.
        list()->clearSelection();
        for (int row : rows)
            list()->item(row)->setSelected(true);
    }

    QStringList rows() const
    {
        // Row texts as shown, e.g. "1. a.png — Grey, 1 pass(es)": position, file name, route and
        // passes.
        QStringList texts;
        for (int row = 0; row < list()->count(); ++row)
            texts << list()->item(row)->text();
        return texts;
    }

    QList<BedItemGraphic*> shown() const
    {
        // Keeps only graphics of the bed item type, so any other items on the scene are not
        // counted.
        QList<BedItemGraphic*> graphics;
        for (QGraphicsItem* item : window.workArea()->workScene()->items())
            if (item->type() == BedItemGraphic::Type)
                graphics << static_cast<BedItemGraphic*>(item);
        return graphics;
    }
};

} // namespace

class TestBedWindow : public QObject
{
    Q_OBJECT

private slots:
    void openAddsToTheBed();
    void listAndSceneSelectTogether();
    void deleteRemovesTheSelectedOnly();
    void clearBedAsks_data();
    void clearBedAsks();
    void settingsApplyToEverySelectedItem();
    void aMoveOnTheSceneIsWrittenBack();
    void buttonsReorder();
    void jobCoversTheSelectedOnlyWhenAsked();
    void projectRoundTrip();
    void damagedProjectLeavesTheBed();
    void lastProjectIsOffered_data();
    void lastProjectIsOffered();
};

void TestBedWindow::openAddsToTheBed()
{
    Bed bed;
    bed.open("a.png");
    bed.open("b.svg");
    QCOMPARE(bed.document()->count(), 2);
    // A picture opens on the Grey route and a drawing on Outline, each with one pass.
    QCOMPARE(bed.rows(), (QStringList{"1. a.png — Grey, 1 pass(es)", "2. b.svg — Outline, 1 pass(es)"}));
    QCOMPARE(bed.shown().size(), 2);
    // The item just opened is the one selected.
    QCOMPARE(bed.window.SelectedItemIds(), QList<int>{bed.document()->ids().last()});

    bed.window.form()->file->click(); // no answer queued: cancelled
    // A file that is not an image is refused: the bed keeps its two items and one message starts
    // with the file's full path and a colon.
    bed.folder.write("pictures/notes.png", "not a picture");
    bed.prompts.fileAnswers << bed.folder.file("pictures/notes.png");
    // Cleared so the count below sees only the refusal.
    bed.prompts.messages.clear();
    bed.window.form()->file->click();
    QCOMPARE(bed.document()->count(), 2);
    QCOMPARE(bed.prompts.texts().size(), 1);
    QVERIFY(bed.prompts.texts()[0].startsWith(bed.folder.file("pictures/notes.png") + ": "));
}

void TestBedWindow::listAndSceneSelectTogether()
{
    // Selection goes both ways: rows picked in the list select the same ids on the scene, and a
    // graphic picked on the scene selects its row.
    Bed bed;
    bed.openThree();
    const QList<int> ids = bed.document()->ids();
    bed.selectRows({0, 2});
    QCOMPARE(bed.window.bedScene()->selectedIds(), (QList<int>{ids[0], ids[2]}));

    // The scene selection is cleared first, so ids[1] ends as the only selected item.
    bed.window.workArea()->workScene()->clearSelection();
    bed.window.bedScene()->graphic(ids[1])->setSelected(true);
    QCOMPARE(bed.list()->selectedIds(), QList<int>{ids[1]});
    // A selection made from the scene also enables the per-item fields.
    QCOMPARE(bed.child<QSpinBox>("spinItemPasses")->isEnabled(), true);
}

void TestBedWindow::deleteRemovesTheSelectedOnly()
{
    Bed bed;
    bed.openThree();
    const QList<int> ids = bed.document()->ids();
    bed.selectRows({1});
    // Only row 1 is selected, so ids[1] leaves the document, the scene and the list, and the other
    // two keep their order.
    bed.window.form()->btndelete->click();
    QCOMPARE(bed.document()->ids(), (QList<int>{ids[0], ids[2]}));
    QCOMPARE(bed.shown().size(), 2);
    QCOMPARE(bed.rows().size(), 2);
    QVERIFY(!bed.child<QSpinBox>("spinItemPasses")->isEnabled()); // nothing left selected
}

void TestBedWindow::clearBedAsks_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("no keeps the bed") << false;
    QTest::newRow("yes empties it") << true;
}

void TestBedWindow::clearBedAsks()
{
    QFETCH(bool, yes);
    Bed bed;
    bed.open("a.png");
    bed.open("b.svg");
    // Queued before the click; the question names the item count ("2 item") and only a yes empties
    // the document, the list and the scene together.
    bed.prompts.confirmAnswers << yes;
    bed.child("btnClearBed")->click();
    QCOMPARE(bed.prompts.questions.size(), 1);
    QVERIFY(bed.prompts.questions[0].contains("2 item"));
    QCOMPARE(bed.document()->count(), yes ? 0 : 2);
    QCOMPARE(bed.rows().size(), yes ? 0 : 2);
    QCOMPARE(bed.shown().size(), yes ? 0 : 2);
}

void TestBedWindow::settingsApplyToEverySelectedItem()
{
    Bed bed;
    bed.openThree();
    const QList<int> ids = bed.document()->ids();
    bed.selectRows({0, 2});
    // Both fields apply to rows 0 and 2 only; row 1 keeps its defaults, as checked below.
    bed.child<QDoubleSpinBox>("spinItemSpeed")->setValue(25);
    bed.child<QSpinBox>("spinItemPasses")->setValue(4);
    auto* turn = bed.child<QComboBox>("comboItemTurn");
    // Sizes before the turn; the empty size at index 1 only keeps before[i] lined up with ids[i].
    const QSizeF before[] = {bed.document()->item(ids[0])->placement.size, QSizeF(),
                             bed.document()->item(ids[2])->placement.size};
    // Index 1 of the turn box sets one quarter turn on both selected items.
    turn->setCurrentIndex(1);
    for (int i : {0, 2}) {
        const BedItem* item = bed.document()->item(ids[i]);
        QCOMPARE(item->speed, std::optional<double>(25));
        QCOMPARE(item->passes, 4);
        QCOMPARE(item->placement.quarterTurns, 1);
        QCOMPARE(item->placement.size, before[i].transposed()); // the sides swap with the turn
    }
    // One width for both: each keeps its proportions.
    bed.child<QDoubleSpinBox>("spinItemWidth")->setValue(30);
    for (int i : {0, 2}) {
        const QSizeF size = bed.document()->item(ids[i])->placement.size;
        QCOMPARE(size.width(), 30.0);
        // After the turn, height over width equals the old width over height: a 60 × 40 size
        // before the turn, for example, ends as 30 × 45.
        QVERIFY(qFuzzyCompare(size.height() / 30.0, before[i].width() / before[i].height()));
    }
    const BedItem* other = bed.document()->item(ids[1]);
    QCOMPARE(other->speed, std::optional<double>());
    QCOMPARE(other->passes, 1);
    // Row 3 shows the new passes, so the list text follows a settings change.
    QCOMPARE(bed.rows()[2], QString("3. c.svg — Outline, 4 pass(es)"));

    // "global" gives the items back to the job's own speed.
    bed.child<QDoubleSpinBox>("spinItemSpeed")->setValue(0);
    QCOMPARE(bed.document()->item(ids[0])->speed, std::optional<double>());

    // A turn that would take an item far beyond the bed is refused in the document's words,
    // and the fields show what the document kept.
    ItemPlacement low = bed.document()->item(ids[1])->placement;
    // Moved so its bottom edge sits at y 800, which setPlacement still accepts; the quarter turn
    // from there is what gets refused.
    low.position = QPointF(0, 800 - low.size.height());
    QVERIFY(bed.document()->setPlacement(ids[1], low));
    bed.selectRows({1});
    // Cleared so the refusal is the only message counted.
    bed.prompts.messages.clear();
    turn->setCurrentIndex(1);
    QCOMPARE(bed.document()->item(ids[1])->placement, low);
    // The turn box goes back to what the document kept, no turn.
    QCOMPARE(turn->currentIndex(), 0);
    QCOMPARE(bed.prompts.texts().size(), 1);
    QVERIFY2(bed.prompts.texts()[0].contains("b.png") && bed.prompts.texts()[0].contains("beyond the bed"),
             qPrintable(bed.prompts.texts()[0]));
}

void TestBedWindow::aMoveOnTheSceneIsWrittenBack()
{
    Bed bed;
    bed.open("a.png");
    bed.open("b.svg");
    const QList<int> ids = bed.document()->ids();
    bed.selectRows({0, 1});
    // A drag moves every selected item; the one under the pointer tells the release.
    BedItemGraphic* grabbed = bed.window.bedScene()->graphic(ids[0]);
    BedItemGraphic* along = bed.window.bedScene()->graphic(ids[1]);
    // Both graphics are moved as a drag would move them, but only the grabbed one emits, and that
    // one signal writes both positions back.
    grabbed->moveBy(10, 5);
    along->moveBy(10, 5);
    emit grabbed->placementEdited(ids[0], grabbed->shownPlacement());
    QCOMPARE(bed.document()->item(ids[0])->placement.position, QPointF(10, 5));
    QCOMPARE(bed.document()->item(ids[1])->placement.position, QPointF(10, 5));

    // Far beyond the bed: refused, told, and the item goes back.
    grabbed->setPos(5000, 0);
    emit grabbed->placementEdited(ids[0], grabbed->shownPlacement());
    QCOMPARE(bed.document()->item(ids[0])->placement.position, QPointF(10, 5));
    QCOMPARE(grabbed->pos(), QPointF(10, 5));
    QCOMPARE(bed.prompts.texts().size(), 1);
    QVERIFY(bed.prompts.texts()[0].contains("a.png"));
}

void TestBedWindow::buttonsReorder()
{
    Bed bed;
    bed.openThree();
    const QList<int> ids = bed.document()->ids();
    bed.selectRows({2});
    bed.child("btnItemUp")->click();
    QCOMPARE(bed.document()->ids(), (QList<int>{ids[0], ids[2], ids[1]}));
    // Any move by the buttons marks the order as the user's own.
    QVERIFY(bed.document()->userOrdered());
    QCOMPARE(bed.list()->selectedIds(), QList<int>{ids[2]}); // the selection follows the item
    QVERIFY(bed.rows()[1].startsWith("2. c.svg"));
    bed.child("btnItemUp")->click();
    bed.child("btnItemUp")->click(); // already first: nothing moves
    QCOMPARE(bed.document()->ids(), (QList<int>{ids[2], ids[0], ids[1]}));

    // Two selected move as a block, and stop together at the end.
    bed.selectRows({0, 1});
    bed.child("btnItemDown")->click();
    bed.child("btnItemDown")->click();
    // Rows 0 and 1 hold ids[2] and ids[0]; the first click moves them to the end, and the second
    // finds the block already last and changes nothing.
    QCOMPARE(bed.document()->ids(), (QList<int>{ids[1], ids[2], ids[0]}));
}

void TestBedWindow::jobCoversTheSelectedOnlyWhenAsked()
{
    Bed bed;
    bed.openThree();
    const QList<int> ids = bed.document()->ids();
    bed.selectRows({2, 0});
    // With the box unchecked the job takes every item in document order, whatever is selected.
    QCOMPARE(bed.window.JobItemIds(), ids);
    bed.child<QCheckBox>("checkSelectedOnly")->setChecked(true);
    // Checked, it takes only the selected items, in document order even though the rows were
    // picked as 2, 0.
    QCOMPARE(bed.window.JobItemIds(), (QList<int>{ids[0], ids[2]}));
    bed.list()->clearSelection();
    // With the box checked and nothing selected, the job is empty.
    QCOMPARE(bed.window.JobItemIds(), QList<int>());
}

void TestBedWindow::projectRoundTrip()
{
    Bed bed;
    bed.openThree();
    bed.selectRows({1});
    bed.child<QSpinBox>("spinItemPasses")->setValue(3);
    // Moves b.png, now with 3 passes, from row 2 to the last row, so the saved layout carries both
    // a user order and a per-item setting.
    bed.child("btnItemDown")->click();
    const BedLayout saved = bed.document()->layout();

    bed.prompts.fileAnswers << bed.folder.file("pictures/bed"); // the suffix is added
    bed.child("btnSaveProject")->click();
    const QString path = bed.folder.file("pictures/bed.qwproj");
    QVERIFY(QFile::exists(path));
    // Saving also records the path as the last project for the current directory.
    QCOMPARE(LastProject::stored(QDir::current()), path);

    bed.prompts.confirmAnswers << true;
    // A confirmed clear empties the bed, so the open below has to bring all three items back from
    // the file.
    bed.child("btnClearBed")->click();
    QVERIFY(bed.document()->isEmpty());
    bed.prompts.fileAnswers << path;
    bed.child("btnOpenProject")->click();
    QCOMPARE(bed.document()->layout(), saved);
    QCOMPARE(bed.shown().size(), 3);
    QCOMPARE(bed.rows()[2], QString("3. b.png — Grey, 3 pass(es)"));
    // The open showed no message at all.
    QVERIFY(bed.prompts.messages.isEmpty());
}

void TestBedWindow::damagedProjectLeavesTheBed()
{
    Bed bed;
    bed.open("a.png");
    const BedLayout before = bed.document()->layout();
    // A project file cut off inside its items array.
    bed.folder.write("pictures/damaged.qwproj", "{\"format\": \"quorvexworkshop-project\", \"items\": [");
    bed.prompts.fileAnswers << bed.folder.file("pictures/damaged.qwproj");
    bed.child("btnOpenProject")->click();
    // The open fails as a whole: the bed keeps its one item, one message names the file, and
    // nothing is remembered as the last project.
    QCOMPARE(bed.document()->layout(), before);
    QCOMPARE(bed.shown().size(), 1);
    QCOMPARE(bed.prompts.texts().size(), 1);
    QVERIFY2(bed.prompts.texts()[0].contains("damaged.qwproj"), qPrintable(bed.prompts.texts()[0]));
    QVERIFY(LastProject::stored(QDir::current()).isEmpty());
}

void TestBedWindow::lastProjectIsOffered_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("declined") << false;
    QTest::newRow("accepted") << true;
}

void TestBedWindow::lastProjectIsOffered()
{
    QFETCH(bool, yes);
    Bed bed;
    bed.window.OfferLastProject(); // none yet: nothing is asked
    QVERIFY(bed.prompts.questions.isEmpty());

    // A separate document writes a one-item project, and that path is remembered as the last one.
    BedDocument other;
    QVERIFY(other.add(BedItem::fromSource(BedFixtures::picture(), "kept.png", other.limits())));
    const QString path = bed.folder.file("pictures/last.qwproj");
    QString problem;
    QVERIFY2(other.saveProject(path, &problem), qPrintable(problem));
    LastProject::remember(QDir::current(), path);

    bed.prompts.confirmAnswers << yes;
    // The question names the project file; only a yes loads its one item into the empty bed.
    bed.window.OfferLastProject();
    QCOMPARE(bed.prompts.questions.size(), 1);
    QVERIFY(bed.prompts.questions[0].contains("last.qwproj"));
    QCOMPARE(bed.document()->count(), yes ? 1 : 0);
}

QTEST_MAIN(TestBedWindow)
#include "tst_bed_window.moc"
