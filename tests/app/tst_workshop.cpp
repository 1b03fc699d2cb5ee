/*
 * Drives the program's main window end to end as a user would: the Workshop fixture builds the
 * window in a temporary folder, answers its dialogs through RecordingPrompts and plays the machine
 * with FirmwareSimulator on a serial device. Tests open pictures, give them a route and a place,
 * then start, export or cancel jobs, and compare what the simulator received with the print file
 * as parsed by GSendModel. A job needs machine settings typed in, an opened item and a connected
 * machine, in that order, before Start. Prompts are cleared right before Start because jobDone
 * waits for the first message to appear. Long work runs off the window's thread, so every check of
 * its result goes through a bounded wait.
 */
#include "CPSerialPort.h"
#include "Draw.h"
#include "FirmwareSimulator.h"
#include "FrontEnd.h"
#include "GSendModel.h"
#include "ImgBinaryEdit.h"
#include "BedDocument.h"
#include "IniSettings.h"
#include "JobSession.h"
#include "PGraphicsScene.h"
#include "RecordingPrompts.h"
#include "RenderForm.h"
#include "TestWorkFolder.h"
#include "ThreadedSession.h"
#include "ui_CPSerialPort.h"
#include "ui_Draw.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSpinBox>
#include <QThreadPool>
#include <QtTest>

Q_DECLARE_METATYPE(GcodeJob::Route)

namespace {

// Bound for every wait in this file; a passing run stays far below it.
constexpr int patience = 30000; // ms; only reached when something is wrong

// The program's main window in a temporary work folder, driven as a user would, with the
// firmware simulator as the machine.
struct Workshop
{
    // Gives the tests path(), file(), read() and write() for the files the window and tests
    // exchange.
    TestWorkFolder folder;
    // File and confirm answers are queued before the click that opens the dialog; every message
    // shown is recorded in messages.
    RecordingPrompts prompts;
    // Held by pointer so closingTheWindowStopsItsWork can destroy the window while its work is
    // still running.
    std::unique_ptr<Draw> window;
    std::unique_ptr<FirmwareSimulator> machine;

    explicit Workshop(const FirmwareSimulator::Options& options = {})
    {
        // The pictures subfolder holds the inputs and export targets, kept apart from the work
        // folder's own printfile.
        QDir(folder.path()).mkdir("pictures");
        window = std::make_unique<Draw>();
        window->show();
        machine = std::make_unique<FirmwareSimulator>(options);
    }
    ~Workshop()
    {
        // The window may already have been destroyed by a test, hence the check.
        if (window)
            window->binarisationEditor()->close();
    }

    Ui::Draw* ui() const { return window->form(); }

    // Returns false at the first step that fails or times out: simulator start, port open, or the
    // session reaching Idle.
    bool connectMachine()
    {
        if (!machine->start())
            return false;
        auto* panel = window->serialPortPanel();
        // The simulator's device is appended and selected as the last entry, whatever ports the
        // list already held.
        panel->form()->portCombo->addItem(machine->devicePath());
        panel->form()->portCombo->setCurrentIndex(panel->form()->portCombo->count() - 1);
        panel->form()->btnConnect->click();
        // The port opens on the session's thread.
        if (!QTest::qWaitFor([panel] { return panel->connected(); }, patience))
            return false;
        // Told only after the port is open, so what the simulator sends on opening reaches a
        // listening session.
        machine->hostOpened();
        QElapsedTimer clock;
        clock.start();
        // Short waits keep the event loop turning, which the session's state updates need.
        while (window->streamingSender()->sessionState() != SessionState::Idle && clock.elapsed() < patience)
            QTest::qWait(5);
        return window->streamingSender()->sessionState() == SessionState::Idle;
    }

    void type(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        // setText alone does not emit editingFinished; emitting it makes the window take the value
        // as if the user had left the field.
        emit edit->editingFinished();
    }

    void enterMachineSettings()
    {
        // The CNC travel height of 3 reappears in expectedCommands as "G0 Z3", and the laser-off
        // "M5" as the job's last tool command.
        type(ui()->lineLaserOn, "M3 S255");
        type(ui()->lineLaserOff, "M5");
        type(ui()->lineTravel, "50");
        type(ui()->lineCureSpeed, "10");
        type(ui()->lineCNCFeedZ, "-1");
        type(ui()->lineCNCTravelZ, "3");
    }

    // With the default 240 x 160 the black rectangle is 80 x 53 at (20, 20) and the ellipse 60 x
    // 40 at (120, 80), giving both straight and curved edges.
    QString picture(const QString& name, QSize size = QSize(240, 160))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.fillRect(QRect(20, 20, size.width() / 3, size.height() / 3), Qt::black);
        p.setBrush(Qt::black);
        p.drawEllipse(QRect(size.width() / 2, size.height() / 2, size.width() / 4, size.height() / 4));
        p.end();
        const QString path = folder.file("pictures/" + name);
        image.save(path, "JPEG", 95);
        return path;
    }

    // Some twenty thousand dots at the spacing 12: the path order's trials take seconds.
    QString dots(int spacing = 12)
    {
        // At spacing 12 there are 125 rows (y from 6 to 1494) of 167 dots (x from 6 to 1998),
        // 20875 dots in all.
        QImage image(2000, 1500, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (int y = 6; y < image.height(); y += spacing)
            for (int x = 6; x < image.width(); x += spacing)
                p.drawEllipse(QPointF(x, y), 3.5, 3.5);
        p.end();
        const QString path = folder.file("pictures/dots.jpg");
        image.save(path, "JPEG", 95);
        return path;
    }

    // Long work runs off the window's thread; true once it is over.
    bool settled() const
    {
        // False when the work is still running after the patience has passed.
        return QTest::qWaitFor([this] { return !window->workRunning(); }, patience);
    }

    BedDocument* bed() const { return window->bedDocument(); }

    // Opens path as the user does, then gives the new item route and its place: its top-left
    // corner at at, width mm wide (0: as it came). The item's id, 0 when the Open added nothing.
    int open(const QString& path, GcodeJob::Route route, QPointF at = {}, double width = 0)
    {
        const int before = bed()->count();
        prompts.fileAnswers << path;
        ui()->file->click();
        if (bed()->count() == before)
            return 0;
        // The item the Open added is taken as the last id on the bed.
        const int id = bed()->ids().last();
        ItemPlacement placement = bed()->item(id)->placement;
        placement.position = at;
        if (width > 0)
            placement.size = QSizeF(width, placement.size.height() * width / placement.size.width());
        // An item whose route or placement is refused counts as a failed Open and gives 0.
        if (!bed()->setRoute({id}, route) || !bed()->setPlacement(id, placement))
            return 0;
        return id;
    }

    // Starts a bed of a small picture and a photo of many megapixels, whose reading and scaling
    // take long while it burns only a few lines, once the first line of the job has reached the
    // machine. The print file being made.
    GrowingFilePtr startBedOfTwo()
    {
        enterMachineSettings();
        if (open(picture("photo.jpg"), GcodeJob::Route::LaserBlackWhite, QPointF(10, 10), 15) == 0 ||
            open(picture("large.jpg", QSize(8000, 6000)), GcodeJob::Route::LaserBlackWhite, QPointF(100, 100), 8) ==
                0 ||
            !connectMachine())
            return nullptr;
        // Cleared so any later message can be told apart from those of the Opens and the
        // connection.
        prompts.messages.clear();
        ui()->start->click();
        // After the session's own "M110 N0" and "G90", a line of the job.
        if (!QTest::qWaitFor([this] { return machine->commandCount() > 2; }, patience))
            return nullptr;
        return window->streamedFile();
    }

    // What a job that did not end shows: the session's state, the lines sent and the messages.
    QString jobState() const
    {
        // Used as the failure text of jobDone checks, so a timeout shows where the job stopped.
        return QStringLiteral("%1, %2 commands; %3")
            .arg(sessionStateName(window->streamingSender()->sessionState()))
            .arg(machine->commandCount())
            .arg(prompts.texts().join(QLatin1Char('\n')));
    }

    // The session on its own thread is idle again once the end-of-job box is up.
    bool jobDone()
    {
        return QTest::qWaitFor(
            [this] {
                // Both conditions are needed: the box is shown on the window's thread, the Idle
                // state comes from the session's.
                return !prompts.messages.isEmpty() &&
                       window->streamingSender()->sessionState() == SessionState::Idle;
            },
            patience);
    }

    // What the machine must receive for a print file: the line number reset, "G90", every
    // command once, then the tool off and the homing. The laser switches off with the typed
    // "M5"; the spindle, with no command typed, with Marlin's default "M107", and rises to the
    // travel height before homing.
    static QList<QByteArray> expectedCommands(const QString& printFile, bool laser = true)
    {
        GSendModel model;
        model.LoadFile(printFile);
        QList<QByteArray> out{"M110 N0", "G90"};
        // NextCommand returns "end" once the file is exhausted; chop(1) removes the last character
        // of each command and blank commands are skipped.
        for (QString c = model.NextCommand(); c != QLatin1String("end"); c = model.NextCommand()) {
            c.chop(1);
            if (!c.trimmed().isEmpty())
                out << c.toLatin1();
        }
        // For the spindle the default off command comes first, then the lift to the typed travel
        // height of 3, then homing.
        if (laser)
            return out << "M5"
                       << "G28 X Y";
        return out << "M107"
                   << "G0 Z3"
                   << "G28 X Y";
    }
};

} // namespace

// The whole program: open, prepare, place, size and burn along every route.
class TestWorkshop : public QObject
{
    Q_OBJECT

private slots:
    void burnAlongEveryRoute_data();
    void burnAlongEveryRoute();
    void exportWritesWhatStartWrites();
    void startSendsWhileTheBedIsMade();
    void cancelWhileTheBedIsMadeStopsBoth();
    void cancelledOpenKeepsTheBed();
    void nothingToBurn();
    void bodyIsMadeForTheItemsRoute();
    void settingsThatCannotBeUsedAreRefused_data();
    void settingsThatCannotBeUsedAreRefused();
    void brokenPictureIsNamed();
    void openShowsThePictureOnceOnTheBed();
    void manualCommandsOnTheWire();
    void jogWithoutPortIsDisabled();
    void pauseJogResumeStaysAbsolute();
    void connectionStateDrivesTheJobButtons();
    void cancelledWorkLeavesTheWindowAsItWas();
    void closingTheWindowStopsItsWork();
};

void TestWorkshop::burnAlongEveryRoute_data()
{
    // laser picks the machine type's radio button and which ending expectedCommands expects.
    QTest::addColumn<bool>("laser");
    QTest::addColumn<GcodeJob::Route>("route");
    QTest::newRow("laser outline") << true << GcodeJob::Route::LaserOutline;
    QTest::newRow("laser grey") << true << GcodeJob::Route::LaserGrey;
    QTest::newRow("laser black and white") << true << GcodeJob::Route::LaserBlackWhite;
    QTest::newRow("laser power") << true << GcodeJob::Route::LaserPower;
    QTest::newRow("cnc") << false << GcodeJob::Route::Cnc;
}

void TestWorkshop::burnAlongEveryRoute()
{
    QFETCH(bool, laser);
    QFETCH(GcodeJob::Route, route);
    Workshop shop;
    shop.enterMachineSettings();
    // Header and footer are loaded through the file dialogs, so they must end up verbatim at the
    // two ends of the print file.
    shop.folder.write("pictures/head.gcode", "G21\n; header\n");
    shop.folder.write("pictures/foot.gcode", "M84\n"); // motors off; Marlin has no M2
    shop.prompts.fileAnswers << shop.folder.file("pictures/head.gcode");
    shop.ui()->btnLoadGcodeHead->click();
    shop.prompts.fileAnswers << shop.folder.file("pictures/foot.gcode");
    shop.ui()->btnLoadGcodeEnd->click();

    (laser ? shop.ui()->radioButtonLaser : shop.ui()->radioButtonCNC)->click();
    QVERIFY(shop.open(shop.picture("photo.jpg"), route, QPointF(15, 25), 20) > 0);

    QVERIFY(shop.connectMachine());
    shop.prompts.messages.clear();
    shop.ui()->start->click();
    QVERIFY2(shop.jobDone(), qPrintable(shop.jobState()));
    const QByteArray printFile = shop.folder.read("printfile");
    // The footer is followed by an empty line and the ";end" marker that closes every print file.
    QVERIFY2(printFile.startsWith("G21\n; header\n") && printFile.endsWith("M84\n\n;end\n"),
             printFile.left(200).constData());
    QVERIFY(printFile.count("\n") > 10);
    // The placement reaches the body directly, not through the settings file.
    QVERIFY(IniSettings::configText("xoffset").isEmpty());
    double leftmost = 1e9, lowest = 1e9;
    // Only G0/G1 moves carrying both X and Y count; moves along one axis alone are ignored.
    static const QRegularExpression move(QStringLiteral("^G[01] X(-?[0-9.]+) Y(-?[0-9.]+)"));
    for (const QByteArray& line : printFile.split('\n')) {
        const auto m = move.match(QString::fromLatin1(line));
        if (m.hasMatch()) {
            leftmost = qMin(leftmost, m.captured(1).toDouble());
            lowest = qMin(lowest, m.captured(2).toDouble());
        }
    }
    // A raster's run-in starts a little before the item.
    QVERIFY2(leftmost >= 15.0 - 1 && leftmost < 15.0 + 20.0, qPrintable(QString::number(leftmost)));
    QVERIFY2(lowest >= 0 && lowest < 400, qPrintable(QString::number(lowest)));

    // Checks every line of the print file reached the machine once, in order, with the expected
    // tool-off ending.
    QCOMPARE(shop.machine->commands(), Workshop::expectedCommands("printfile", laser));
    // The window says the job is done, and nothing else.
    QCOMPARE(shop.prompts.texts().size(), 1);
    QVERIFY2(shop.prompts.messages[0].text.contains("printfile is done"), qPrintable(shop.prompts.texts().join('\n')));
}

void TestWorkshop::exportWritesWhatStartWrites()
{
    Workshop shop;
    shop.enterMachineSettings();
    // A fixed seed makes the path order repeat, so the exported file can be compared byte for byte
    // with the started one.
    shop.window->setPathOrderSeed(7);
    QVERIFY(shop.open(shop.picture("photo.jpg"), GcodeJob::Route::LaserOutline, QPointF(3, 4), 60) > 0);
    QVERIFY(shop.connectMachine());
    shop.prompts.messages.clear();
    shop.ui()->start->click();
    QVERIFY2(shop.jobDone(), qPrintable(shop.jobState()));
    const QByteArray started = shop.folder.read("printfile");
    QVERIFY(started.endsWith("\n;end\n"));

    const QString target = shop.folder.file("pictures/job.gcode");
    // The target is filled first with twice as many bytes as the job, so equality below proves the
    // export replaced the old content rather than writing over its start.
    shop.folder.write("pictures/job.gcode", QByteArray(started.size() * 2, 'x'));
    shop.prompts.messages.clear();
    shop.prompts.fileAnswers << target;
    shop.ui()->btnExportGcode->click();
    QVERIFY(shop.settled());
    QCOMPARE(shop.folder.read("pictures/job.gcode"), started);
    QCOMPARE(shop.prompts.messages.size(), 1);
    QCOMPARE(shop.prompts.messages[0].title, QStringLiteral("Notice"));
    QCOMPARE(shop.prompts.messages[0].text, QStringLiteral("Export Gcode finish!"));
    // The folder of the export is stored as the place the next file dialog opens in.
    QCOMPARE(IniSettings::configText("pre_vector_path"), shop.folder.file("pictures"));

    // Into the work folder, under the name the export is made under first: the file stays.
    shop.prompts.messages.clear();
    shop.prompts.fileAnswers << shop.folder.file("export.gcode");
    shop.ui()->btnExportGcode->click();
    QVERIFY(shop.settled());
    QCOMPARE(shop.folder.read("export.gcode"), started);

    // An export that cannot be written says so and does not claim success.
    shop.prompts.messages.clear();
    // A path whose folders do not exist cannot be written; the single message must name it.
    shop.prompts.fileAnswers << shop.folder.file("no/such/folder/job.gcode");
    shop.ui()->btnExportGcode->click();
    QVERIFY(shop.settled());
    QCOMPARE(shop.prompts.messages.size(), 1);
    QVERIFY(shop.prompts.messages[0].text.contains("no/such/folder/job.gcode"));

    // Cancelled: nothing written, nothing shown.
    shop.prompts.messages.clear();
    // No answer queued, so the save dialog is cancelled.
    shop.ui()->btnExportGcode->click();
    QVERIFY(shop.settled());
    QVERIFY(shop.prompts.messages.isEmpty());
}

void TestWorkshop::startSendsWhileTheBedIsMade()
{
    Workshop shop;
    // The file keeps growing while lines are already being sent.
    const GrowingFilePtr file = shop.startBedOfTwo();
    QVERIFY(file);
    // The large item's making usually outlasts the first lines by far; a machine that made it all
    // before the first line was seen shows nothing here.
    if (file->finished())
        QSKIP("the whole bed was made before its first line was seen");
    QVERIFY2(shop.jobDone(), qPrintable(shop.jobState()));
    QVERIFY(file->finished() && file->failure().isEmpty());
    QCOMPARE(shop.machine->commands(), Workshop::expectedCommands("printfile"));
    // Returns a description of the problem, empty when the tool was off after the last burning
    // move.
    const QString problem = shop.machine->offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(shop.prompts.texts().size(), 1);
    QVERIFY(shop.prompts.messages[0].text.contains("printfile is done"));
}

void TestWorkshop::cancelWhileTheBedIsMadeStopsBoth()
{
    Workshop shop;
    const GrowingFilePtr file = shop.startBedOfTwo();
    QVERIFY(file);
    if (file->finished())
        QSKIP("the whole bed was made before its first line was seen: nothing left to cancel");
    // Cancels the job while the bed is still being made.
    shop.ui()->cancle->click();
    QTRY_VERIFY_WITH_TIMEOUT(!shop.window->streamingSender()->session()->jobUnderWay(), patience);
    // The making stops too, and the file it left is not offered to go on with.
    QTRY_VERIFY_WITH_TIMEOUT(!file->failure().isEmpty(), patience);
    QVERIFY(!file->finished());
    // The start line stays at 1, so no resume from the cancelled file is offered.
    QCOMPARE(shop.window->findChild<QSpinBox*>("spinFromLine")->value(), 1);
    const QString problem = shop.machine->offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // A cancel by the user shows no message.
    QVERIFY2(shop.prompts.messages.isEmpty(), qPrintable(shop.prompts.texts().join('\n')));
    QCOMPARE(shop.window->streamingSender()->sessionState(), SessionState::Idle);
}

void TestWorkshop::cancelledOpenKeepsTheBed()
{
    Workshop shop;
    QVERIFY(shop.open(shop.picture("photo.jpg"), GcodeJob::Route::LaserBlackWhite) > 0);
    // The cancelled dialog must leave the one existing item in place.
    shop.ui()->file->click(); // no answer queued: the dialog is cancelled
    QCOMPARE(shop.bed()->count(), 1);
}

void TestWorkshop::nothingToBurn()
{
    Workshop shop;
    shop.enterMachineSettings();
    QVERIFY(shop.open(shop.picture("photo.jpg"), GcodeJob::Route::LaserBlackWhite) > 0);
    // Confirms the clearing of the bed, which asks first.
    shop.prompts.confirmAnswers << true;
    shop.window->findChild<QPushButton*>("btnClearBed")->click();
    QVERIFY(shop.connectMachine());
    shop.prompts.messages.clear();
    shop.ui()->start->click();
    QVERIFY(shop.settled());
    shop.ui()->btnExportGcode->click();
    // Start and Export each refuse with the same message and open no save dialog.
    QCOMPARE(shop.prompts.texts(), (QStringList{"Nothing to burn: open a picture first.",
                                                "Nothing to burn: open a picture first."}));
    // The only file dialog was the one that opened the picture, so Export refused before asking
    // for a target.
    QVERIFY(shop.prompts.dialogCaptions.size() == 1); // only the Open of the picture
    QVERIFY(!QFile::exists(shop.folder.file("printfile")));
    QCOMPARE(shop.machine->commandCount(), 0);
}

void TestWorkshop::bodyIsMadeForTheItemsRoute()
{
    Workshop shop;
    shop.enterMachineSettings();
    // The lineCNCFeedZ value -1 typed in enterMachineSettings is what the raster body's "G0 Z-1
    // F3000" carries.
    const int id = shop.open(shop.picture("photo.jpg"), GcodeJob::Route::LaserBlackWhite, QPointF(5, 5), 50);
    QVERIFY(id > 0);
    QVERIFY(shop.connectMachine());
    shop.prompts.messages.clear();
    shop.ui()->start->click();
    QVERIFY2(shop.jobDone(), qPrintable(shop.jobState()));
    QVERIFY(shop.folder.read("printfile").contains("G0 Z-1 F3000\n")); // the raster body

    // The route is changed on the bed directly, and the next Start must use it.
    QVERIFY(shop.bed()->setRoute({id}, GcodeJob::Route::LaserOutline));
    shop.prompts.messages.clear();
    shop.ui()->start->click();
    QVERIFY2(shop.jobDone(), qPrintable(shop.jobState()));
    const QByteArray outline = shop.folder.read("printfile");
    // The outline body still moves at F3000 but without the raster's Z move.
    QVERIFY2(!outline.contains("G0 Z-1 F3000\n") && outline.contains("F3000\n"), outline.left(200).constData());

    // Export writes the same job elsewhere and leaves the streamed print file alone.
    shop.folder.write("printfile", "streamed");
    shop.prompts.fileAnswers << shop.folder.file("pictures/job.gcode");
    shop.ui()->btnExportGcode->click();
    QVERIFY(shop.settled());
    QVERIFY(shop.folder.read("pictures/job.gcode").contains("F3000\n"));
    QCOMPARE(shop.folder.read("printfile"), QByteArray("streamed"));
}

void TestWorkshop::settingsThatCannotBeUsedAreRefused_data()
{
    QTest::addColumn<QString>("burn");
    QTest::addColumn<QString>("travel");
    QTest::addColumn<QString>("key"); // a stored machine setting, or none
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("told");
    const QString noSpeed = "item 1 (photo.jpg): Set the travel speed and the burning speed first.";
    // The first three rows leave a speed unset, zero or not a number and get the message naming
    // the item; the last two store a machine setting out of range and get the message naming the
    // setting.
    QTest::newRow("unset") << ""
                           << ""
                           << ""
                           << "" << noSpeed;
    QTest::newRow("zero burning speed") << "0"
                                        << "50"
                                        << ""
                                        << "" << noSpeed;
    QTest::newRow("travel speed not a number") << "10"
                                               << "fast"
                                               << ""
                                               << "" << noSpeed;
    QTest::newRow("overscan beyond reach") << "10"
                                           << "50"
                                           << "overscan"
                                           << "1e308"
                                           << "The setting overscan must be a number from 0 to 100000, not "
                                              "\"1e308\".";
    QTest::newRow("power that is no number")
        << "10"
        << "50"
        << "power_max"
        << "nan"
        << "The setting power_max must be a number from 0 to 100000, not \"nan\".";
}

void TestWorkshop::settingsThatCannotBeUsedAreRefused()
{
    QFETCH(QString, burn);
    QFETCH(QString, travel);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, told);
    Workshop shop;
    shop.enterMachineSettings();
    shop.type(shop.ui()->lineCureSpeed, burn);
    shop.type(shop.ui()->lineTravel, travel);
    // Stored directly as a setting, as no field in the window is used for these two.
    if (!key.isEmpty())
        IniSettings::setConfig(key, value);
    QVERIFY(shop.open(shop.picture("photo.jpg"), GcodeJob::Route::LaserOutline) > 0);
    QVERIFY(shop.connectMachine());
    shop.prompts.messages.clear();
    shop.ui()->start->click();
    QVERIFY(shop.settled());
    QCOMPARE(shop.prompts.texts(), QStringList{told});
    // A refused job writes neither the print file nor local.gcode and sends nothing.
    QVERIFY(!QFile::exists(shop.folder.file("printfile")));
    QVERIFY(!QFile::exists(shop.folder.file("local.gcode")));
    QCOMPARE(shop.machine->commandCount(), 0);
}

void TestWorkshop::brokenPictureIsNamed()
{
    Workshop shop;
    QVERIFY(shop.open(shop.picture("photo.jpg"), GcodeJob::Route::LaserBlackWhite) > 0);
    // A truncated file with the picture extension.
    shop.folder.write("pictures/broken.jpg", "\xff\xd8\xff\xe0 cut short");
    shop.prompts.messages.clear();
    shop.prompts.fileAnswers << shop.folder.file("pictures/broken.jpg");
    shop.ui()->file->click();
    // The message names the file with its full path and says why it is unusable.
    QCOMPARE(shop.prompts.texts(), QStringList{shop.folder.file("pictures/broken.jpg") +
                                               ": the picture is damaged: it declares no size"});
    QCOMPARE(shop.bed()->count(), 1); // the bed stays as it was
}

void TestWorkshop::openShowsThePictureOnceOnTheBed()
{
    Workshop shop;
    // Each picture is opened through the file dialog with its answer queued first.
    for (const char* name : {"first.jpg", "second.jpg"}) {
        shop.prompts.fileAnswers << shop.picture(name);
        shop.ui()->file->click();
    }
    QCOMPARE(shop.bed()->count(), 2);
    // No second copy of a picture through the editor: the bed's own items are all there is.
    QVERIFY(!shop.window->binarisationEditor()->isVisible());
    QVERIFY(shop.window->workArea()->workScene()->placedItems().isEmpty());
    QVERIFY(!QFile::exists(shop.folder.file("black_white.jpg")));
    QVERIFY(shop.prompts.messages.isEmpty());
}

void TestWorkshop::manualCommandsOnTheWire()
{
    Workshop shop;
    QVERIFY(shop.connectMachine());
    // Each jog is wrapped in G91 and G90 at F2000: xa moves X by plus the chosen step, xp by
    // minus, yp moves Y by minus and ya by plus, e.g. 0.1 mm then xa gives "G1 X0.1 F2000".
    shop.ui()->radioButton01mm->click();
    shop.ui()->xa->click();
    shop.ui()->radioButton10mm->click();
    shop.ui()->yp->click();
    shop.ui()->radioButton1mm->click();
    shop.ui()->xp->click();
    shop.ui()->ya->click();
    shop.ui()->home->click();
    shop.ui()->lineEditGcodeLine->setText("M114");
    // Return and the Send button each send the typed line, so M114 appears twice, and the line
    // keeps its text.
    QTest::keyClick(shop.ui()->lineEditGcodeLine, Qt::Key_Return);
    shop.ui()->btnSend->click();
    const QList<QByteArray> expected{"G91",         "G1 X0.1 F2000", "G90",          "G91",  "G1 Y-10 F2000",
                                     "G90",         "G91",           "G1 X-1 F2000", "G90",  "G91",
                                     "G1 Y1 F2000", "G90",           "G28 X Y",      "M114", "M114"};
    QTRY_COMPARE_WITH_TIMEOUT(shop.machine->received().size(), expected.size(), patience);
    QCOMPARE(shop.machine->received(), expected);
    QCOMPARE(shop.ui()->lineEditGcodeLine->text(), QStringLiteral("M114"));
}

void TestWorkshop::jogWithoutPortIsDisabled()
{
    Workshop shop;
    // Without a connection these controls are disabled, and the click below on a disabled button
    // must show nothing.
    for (QWidget* w : QList<QWidget*>{shop.ui()->xa, shop.ui()->home, shop.ui()->lineEditGcodeLine,
                                      shop.ui()->btnSend, shop.ui()->start})
        QVERIFY(!w->isEnabled());
    shop.ui()->xa->click();
    QVERIFY(shop.prompts.messages.isEmpty());
}

void TestWorkshop::pauseJogResumeStaysAbsolute()
{
    FirmwareSimulator::Options options;
    // Slower replies keep the job running long enough to pause it midway.
    options.replyDelayMs = 3;
    Workshop shop(options);
    QByteArray job = "G21\nG90\n";
    // 60 absolute moves with Y cycling through 0 to 8, none at F2000, so they can be told apart
    // from jogs.
    for (int i = 0; i < 60; ++i)
        job += "G1 X" + QByteArray::number(i) + " Y" + QByteArray::number(i % 9) + "\n";
    shop.folder.write("local.gcode", job);
    QVERIFY(shop.connectMachine());
    // The generators are not the point here: stream a prepared body through Start's print file.
    shop.ui()->radioButtonBlackWhite->click();
    // Sends the file through the sender directly, skipping the generators.
    shop.window->streamingSender()->SlotPrint(shop.folder.file("local.gcode"));
    QTRY_VERIFY_WITH_TIMEOUT(shop.machine->commandCount() >= 10, patience);
    // While the job runs the manual controls are off, and refused if reached.
    QVERIFY(!shop.ui()->xa->isEnabled() && !shop.ui()->lineEditGcodeLine->isEnabled());
    shop.prompts.messages.clear();
    // Calls the slot past the disabled button to check the window itself refuses a jog while the
    // job runs.
    QMetaObject::invokeMethod(shop.window.get(), "on_xa_clicked");
    QCOMPARE(shop.prompts.texts(), QStringList{"Pause the job first"});
    // Stop pauses; the wait below checks the jog and Recovery are enabled again and Stop is not.
    shop.ui()->stop->click();
    QTRY_VERIFY_WITH_TIMEOUT(shop.ui()->xa->isEnabled() && shop.ui()->recovery->isEnabled() &&
                                 !shop.ui()->stop->isEnabled(),
                             patience);
    shop.ui()->xa->click();
    shop.ui()->recovery->click();
    // The final homing shows that the resumed job has run to its end.
    QTRY_VERIFY_WITH_TIMEOUT(shop.machine->commands().contains("G28 X Y"), patience);

    bool relative = false;
    int jobMovesSeen = 0;
    // Tracks the mode switches in order; every job move, those without F2000, must come while
    // absolute mode is in force, and all 60 must be there.
    for (const QByteArray& c : shop.machine->commands()) {
        if (c == "G91")
            relative = true;
        else if (c == "G90")
            relative = false;
        else if (c.startsWith("G1 X") && !c.contains("F2000")) {
            QVERIFY2(!relative, c.constData());
            ++jobMovesSeen;
        }
    }
    QVERIFY(jobMovesSeen >= 60);
}

void TestWorkshop::connectionStateDrivesTheJobButtons()
{
    Workshop shop;
    // Returns the object names of the enabled widgets, so a mismatch shows which buttons were
    // wrong.
    auto enabled = [&](std::initializer_list<QWidget*> widgets) {
        QStringList on;
        for (QWidget* w : widgets)
            if (w->isEnabled())
                on << w->objectName();
        return on;
    };
    auto controls = [&] {
        return enabled({shop.ui()->start, shop.ui()->stop, shop.ui()->recovery, shop.ui()->cancle,
                        shop.ui()->xa, shop.ui()->home, shop.ui()->lineEditGcodeLine, shop.ui()->btnSend});
    };
    QCOMPARE(controls(), QStringList{});
    QVERIFY(shop.connectMachine());
    QCOMPARE(shop.window->serialPortPanel()->form()->labelDialect->text(), QStringLiteral("Marlin"));
    QCOMPARE(controls(), (QStringList{"start", "xa", "home", "lineEditGcodeLine", "btnSend"}));
    QCOMPARE(shop.prompts.texts().last(), QStringLiteral("Serial conected!"));
    shop.window->serialPortPanel()->form()->btnConnect->click(); // disconnect
    // The frame is disabled as soon as Disconnect is clicked; the other controls follow within the
    // wait.
    QVERIFY(!shop.ui()->frame_2->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(controls(), QStringList{}, patience);

    shop.window->serialPortPanel()->form()->btnConnect->click(); // connect again
    QTRY_VERIFY_WITH_TIMEOUT(shop.window->serialPortPanel()->connected(), patience);
    // After reconnecting, the controls come back only once the simulator sends its banner.
    shop.machine->sendBanner();
    QTRY_VERIFY_WITH_TIMEOUT(shop.ui()->frame_2->isEnabled(), patience);
    QVERIFY(shop.ui()->start->isEnabled());
    QCOMPARE(shop.prompts.texts().last(), QStringLiteral("Serial conected!"));
    // The sender has no window of its own: its message is centred on the main window.
    QCOMPARE(shop.prompts.messages.last().parent, static_cast<QWidget*>(shop.window.get()));
}

void TestWorkshop::cancelledWorkLeavesTheWindowAsItWas()
{
    Workshop shop;
    shop.enterMachineSettings();
    QVERIFY(shop.open(shop.dots(), GcodeJob::Route::LaserOutline) > 0);
    const BedLayout before = shop.bed()->layout();
    // Disabled by hand so the test can check that cancelling the work does not re-enable it.
    shop.ui()->start->setEnabled(false); // as with no machine connected: stays so afterwards

    // The event loop keeps turning while the work runs.
    int ticks = 0;
    // Counts turns of the event loop while the work runs.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);

    const QString target = shop.folder.file("pictures/job.gcode");
    shop.prompts.fileAnswers << target;
    shop.ui()->btnExportGcode->click();
    auto* progress = shop.window->findChild<QProgressDialog*>("progressWork");
    QVERIFY(progress);
    QVERIFY(progress->isVisible());
    QVERIFY(shop.window->workRunning());
    QVERIFY(!shop.ui()->btnExportGcode->isEnabled() && !shop.ui()->file->isEnabled());
    // This step takes seconds on the dots, leaving time to check the loop and cancel mid-work.
    QTRY_VERIFY_WITH_TIMEOUT(progress->labelText().contains("Ordering the paths"), patience);
    const int ticksBefore = ticks;
    // Five ticks of 10 ms show the window kept processing events while the work was busy.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticksBefore + 5, patience);
    QVERIFY(shop.window->workRunning());

    QPushButton* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    // The window must be back to its prior state at once, before the worker thread has stopped.
    cancel->click();
    QVERIFY(!shop.window->workRunning());
    QVERIFY(!progress->isVisible());
    QVERIFY(shop.ui()->btnExportGcode->isEnabled() && shop.ui()->file->isEnabled());
    QVERIFY(!shop.ui()->start->isEnabled());
    cancel->click(); // a second Cancel finds nothing to stop
    QVERIFY(shop.prompts.messages.isEmpty());
    // Cancelling must not change any item on the bed.
    QVERIFY(shop.bed()->layout() == before);

    // The work itself stops too, and leaves nothing under the export's name or beside it.
    QElapsedTimer stopping;
    stopping.start();
    // Waits for the worker to stop; the time it took is logged but not checked.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(patience));
    qInfo("the work stopped %lld ms after Cancel", stopping.elapsed());
    QVERIFY(!QFile::exists(target));
    // Hidden files are listed too, so any leftover file beside the export target would show here.
    QCOMPARE(QDir(shop.folder.file("pictures")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"dots.jpg"});
    QVERIFY(shop.prompts.messages.isEmpty());
}

void TestWorkshop::closingTheWindowStopsItsWork()
{
    Workshop shop;
    shop.enterMachineSettings();
    QVERIFY(shop.open(shop.dots(), GcodeJob::Route::LaserOutline) > 0);
    const QString target = shop.folder.file("pictures/job.gcode");
    shop.prompts.fileAnswers << target;
    shop.ui()->btnExportGcode->click();
    auto* progress = shop.window->findChild<QProgressDialog*>("progressWork");
    QTRY_VERIFY_WITH_TIMEOUT(progress->labelText().contains("Ordering the paths"), patience);

    // Closing and destroying the window while paths are being ordered must stop the work and leave
    // nothing written.
    shop.window->close();
    shop.window.reset();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(patience));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(QDir(shop.folder.file("pictures")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"dots.jpg"});
    QVERIFY(shop.prompts.messages.isEmpty());
}

QTEST_MAIN(TestWorkshop)
#include "tst_workshop.moc"
