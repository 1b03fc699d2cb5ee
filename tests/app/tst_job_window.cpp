/*
 * Runs the main Draw window against a FirmwareSimulator, in its Marlin and GRBL dialects, and
 * checks what the user sees while a job is sent. Station owns the temporary work folder, the
 * RecordingPrompts that answers dialogs from queued answers and records what was shown, the window
 * and the simulator. Tests call connect() and place(), press buttons, and then wait with QTRY on
 * the session state or on the prompts. The checks cover the state label and the enabled buttons
 * through a job, the frame moves, refusals of a stored header before anything is sent, closing
 * while paused, and starting again from the line where a cancelled job stopped.
 */
#include "CPSerialPort.h"
#include "Draw.h"
#include "FirmwareSimulator.h"
#include "FrontEnd.h"
#include "ImgBinaryEdit.h"
#include "PGraphicsScene.h"
#include "RecordingPrompts.h"
#include "RenderForm.h"
#include "TestWorkFolder.h"
#include "ThreadedSession.h"
#include "ui_CPSerialPort.h"
#include "ui_Draw.h"
#include "ui_ImgBinaryEdit.h"

#include "JobMonitor.h"
#include <QGraphicsItem>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// The ceiling for qWaitFor, for the polling loop in connect() and for every QTRY timeout below.
constexpr int patience = 30000; // ms; only reached when something is wrong

// The main window with a picture on the bed and the firmware simulator as its machine.
struct Station
{
    // Declared before window, so the folder and the prompts exist while the window is built, and
    // they are destroyed after it.
    TestWorkFolder folder;
    RecordingPrompts prompts;
    Draw window;
    FirmwareSimulator machine;

    explicit Station(FirmwareSimulator::Dialect dialect, bool timedMoves = false)
        : machine(options(dialect, timedMoves))
    {
        window.show();
        for (auto [field, text] : {std::pair{window.form()->lineLaserOn, "M3 S255"},
                                   {window.form()->lineLaserOff, "M5"},
                                   {window.form()->lineTravel, "50"},
                                   {window.form()->lineCureSpeed, "10"}}) {
            field->setText(QString::fromLatin1(text));
            // setText alone does not emit editingFinished, so the signal is emitted by hand for
            // the window to take each value.
            emit field->editingFinished();
        }
    }
    ~Station() { window.binarisationEditor()->close(); }

    static FirmwareSimulator::Options options(FirmwareSimulator::Dialect dialect, bool timedMoves)
    {
        FirmwareSimulator::Options o;
        o.dialect = dialect;
        o.timedMoves = timedMoves;
        return o;
    }

    ThreadedSession* session() const { return window.streamingSender()->session(); }

    bool connect()
    {
        // Each step returns false when it fails, so a false result does not tell which step
        // failed.
        if (!machine.start())
            return false;
        auto* panel = window.serialPortPanel();
        panel->form()->portCombo->setCurrentText(machine.devicePath());
        panel->form()->btnConnect->click();
        // The port opens on the session's thread.
        if (!QTest::qWaitFor([panel] { return panel->connected(); }, patience))
            return false;
        // The simulator is told the host has opened only after the panel reports the port as
        // connected.
        machine.hostOpened();
        QElapsedTimer clock;
        clock.start();
        // Polls every 5 ms, letting events run, until the session reaches Idle or the patience
        // runs out; the return then reads the final state.
        while (session()->state() != SessionState::Idle && clock.elapsed() < patience)
            QTest::qWait(5);
        return session()->state() == SessionState::Idle;
    }

    void place()
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter(&image).fillRect(QRect(10, 10, 100, 60), Qt::black);
        QDir(folder.path()).mkdir("pictures");
        const QString path = folder.file("pictures/square.jpg");
        image.save(path, "JPEG", 95);
        // The path is queued before the click, so the open dialog raised by the file button is
        // answered with it.
        prompts.fileAnswers << path;
        window.form()->file->click();
        BedDocument* bed = window.bedDocument();
        QCOMPARE(bed->count(), 1);
        const int id = bed->ids().first();
        QVERIFY(bed->setRoute({id}, GcodeJob::Route::LaserBlackWhite));
        // Width 20 mm and height 20 × 80 / 120 ≈ 13.3 mm keep the picture's 3:2 shape.
        QVERIFY(bed->setPlacement(id, ItemPlacement{QPointF(30, 40), QSizeF(20, 20.0 * 80 / 120)}));
    }

    // Connected, the picture placed, and header the stored block every file starts with.
    void readyWithHeader(const QByteArray& header)
    {
        QVERIFY(connect());
        place();
        folder.write("start.gm", header);
        // Drops what connecting and opening the picture showed, so later checks see only the job's
        // messages.
        prompts.messages.clear();
    }

    // The window's work (tracing, writing G-code) runs off its thread: wait for it.
    bool settled() const
    {
        return QTest::qWaitFor([this] { return !window.workRunning(); }, patience);
    }

    QString stateText() const { return window.findChild<QLabel*>("labelMachineState")->text(); }
    QProgressBar* progress() const { return window.findChild<QProgressBar*>("progressJob"); }

    // start, stop, recovery, cancle, xa, frame: which can be pressed now.
    QString buttons() const
    {
        const Ui::Draw* ui = window.form();
        QString out;
        for (const QWidget* w :
             {static_cast<const QWidget*>(ui->start), static_cast<const QWidget*>(ui->stop),
              static_cast<const QWidget*>(ui->recovery), static_cast<const QWidget*>(ui->cancle),
              static_cast<const QWidget*>(ui->xa),
              static_cast<const QWidget*>(window.findChild<QPushButton*>("btnFrame"))})
            out += w->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        // For example, "100011" means that only start, xa and the frame button are enabled.
        return out;
    }
};

} // namespace

// The window following a job on the machine: its state, progress, console and controls, and
// the frame run before burning.
class TestJobWindow : public QObject
{
    Q_OBJECT

private slots:
    void jobIsFollowedOnScreen_data();
    void jobIsFollowedOnScreen();
    void frameRunsAroundTheBurnedArea_data();
    void frameRunsAroundTheBurnedArea();
    void firmwareRefusesTheFile_data();
    void firmwareRefusesTheFile();
    void startStopsAtTheRefusedLine_data();
    void startStopsAtTheRefusedLine();
    void closingWithAPausedJobStopsItFirst_data();
    void closingWithAPausedJobStopsItFirst();
    void startGoesOnWhereTheJobStopped();
};

void TestJobWindow::jobIsFollowedOnScreen_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::addColumn<QString>("name");
    QTest::newRow("marlin") << FirmwareSimulator::Dialect::Marlin << "Marlin";
    QTest::newRow("grbl") << FirmwareSimulator::Dialect::Grbl << "GRBL";
}

void TestJobWindow::jobIsFollowedOnScreen()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(QString, name);
    Station station(dialect);
    QVERIFY(station.stateText().startsWith("Disconnected"));
    station.place();
    QVERIFY(station.connect());
    QVERIFY2(station.stateText().startsWith(name + " · Idle"), qPrintable(station.stateText()));
    // Connected and idle: only start, xa and frame can be pressed.
    QCOMPARE(station.buttons(), QStringLiteral("100011"));
    station.prompts.messages.clear();

    station.window.form()->start->click();
    // settled() covers making the G-code; the Running state is awaited on the session separately.
    QVERIFY(station.settled());
    QTRY_COMPARE_WITH_TIMEOUT(station.session()->state(), SessionState::Running, patience);
    // While running, only stop and cancle are enabled.
    QCOMPARE(station.buttons(), QStringLiteral("010100"));
    QVERIFY2(station.progress()->format().startsWith("line "), qPrintable(station.progress()->format()));
    station.window.form()->stop->click();
    QTRY_COMPARE_WITH_TIMEOUT(station.session()->state(), SessionState::Paused, patience);
    // Paused: recovery, cancle and xa are enabled, while start and stop are not.
    QCOMPARE(station.buttons(), QStringLiteral("001110"));
    // recovery resumes the paused job, which then runs to its end.
    station.window.form()->recovery->click();

    QTRY_VERIFY_WITH_TIMEOUT(!station.prompts.messages.isEmpty(), patience);
    QTRY_COMPARE_WITH_TIMEOUT(station.session()->state(), SessionState::Idle, patience);
    QVERIFY2(station.prompts.texts().last().startsWith("printfile is done: "),
             qPrintable(station.prompts.texts().join('\n')));
    // Once done, the bar is full and its text gains the elapsed time.
    QCOMPARE(station.progress()->value(), station.progress()->maximum());
    QVERIFY(station.progress()->format().contains(" · elapsed "));

    // What was sent shows in the console, the acknowledgements hidden.
    JobMonitor* monitor = station.window.jobMonitorPanel();
    // Joined with newlines and ended with one, so "> G90\n" matches only a line that ends there,
    // not a longer command starting with G90.
    const auto console = [monitor] { return monitor->shownLines().join('\n') + '\n'; };
    QTRY_VERIFY_WITH_TIMEOUT(console().contains("> G90\n"), patience);
    // The hide-ok box starts checked, so plain acknowledgements stay out of the console.
    QVERIFY(!console().contains("< ok\n"));
}

void TestJobWindow::frameRunsAroundTheBurnedArea_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::addColumn<QByteArray>("offs");
    QTest::newRow("marlin") << FirmwareSimulator::Dialect::Marlin << QByteArray("M5");
    // offs, split on '|', lists the commands expected before the frame's moves; both dialects
    // expect only M5.
    QTest::newRow("grbl") << FirmwareSimulator::Dialect::Grbl << QByteArray("M5");
}

void TestJobWindow::frameRunsAroundTheBurnedArea()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(QByteArray, offs);
    Station station(dialect);
    QVERIFY(station.connect());
    station.place();
    station.prompts.messages.clear();
    // Counts what the simulator already received, so only the frame's own commands are checked.
    const int before = station.machine.commands().size();
    station.window.findChild<QPushButton*>("btnFrame")->click();
    QVERIFY(station.settled());
    QVERIFY2(station.prompts.messages.isEmpty(), qPrintable(station.prompts.texts().join('\n')));

    const QList<QByteArray> off = offs.split('|');
    // One M5 plus five moves makes 6 commands here.
    const int expected = off.size() + 5;
    QTRY_VERIFY_WITH_TIMEOUT(station.machine.commands().size() >= before + expected, patience);
    const QList<QByteArray> sent = station.machine.commands().mid(before);
    QCOMPARE(sent.mid(0, off.size()), off);
    const QList<QByteArray> moves = sent.mid(off.size());
    QCOMPARE(moves.size(), 5);
    for (const QByteArray& move : moves)
        QVERIFY2(move.startsWith("G0 X"), move.constData()); // beam off: rapid moves only
    // The fifth move returns to the first corner and closes the loop; with four distinct corners,
    // that accounts for all five moves.
    QCOMPARE(moves.first(), moves.last());
    // Four corners of the burned area, which lies on the item (30 to 50 across; 40 to 53.3 mm
    // below the top of the 400 mm bed, so Y 346.7 to 360 on the machine).
    QSet<QByteArray> corners;
    for (const QByteArray& move : moves) {
        const QList<QByteArray> words = move.split(' ');
        const double x = words[1].mid(1).toDouble(), y = words[2].mid(1).toDouble();
        QVERIFY2(x >= 30 - 0.01 && x <= 50 + 0.01 && y >= 346.66 && y <= 360 + 0.01, move.constData());
        // Keyed on the X and Y words as written, so a repeated corner counts once only if it is
        // written the same way.
        corners << words[1] + words[2];
    }
    QCOMPARE(corners.size(), 4);
}

void TestJobWindow::firmwareRefusesTheFile_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("header"); // the stored block that starts every file
    QTest::addColumn<QString>("told");
    using D = FirmwareSimulator::Dialect;
    const QString m107 = "Line 2: GRBL does not take M107 (error:20).";
    QTest::newRow("grbl, export") << D::Grbl << "btnExportGcode" << QByteArray("G21\nM107\n")
                                  << "out.gcode is not exported: " + m107;
    QTest::newRow("grbl, frame") << D::Grbl << "btnFrame" << QByteArray("G21\nM107\n")
                                 << "Nothing is framed: " + m107;
    QTest::newRow("grbl, frame, comment with a real-time character")
        << D::Grbl << "btnFrame" << QByteArray("G21 (ready?)\n")
        << "Nothing is framed: Line 1: \"?\" is a real-time command on GRBL, acted on even inside a "
           "comment.";
    QTest::newRow("marlin, export")
        << D::Marlin << "btnExportGcode" << QByteArray("G1 X1e3\n")
        << "out.gcode is not exported: Line 1: X1e3 has an exponent, which Marlin "
           "reads as a different number.";
}

void TestJobWindow::firmwareRefusesTheFile()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(QString, button);
    QFETCH(QByteArray, header);
    QFETCH(QString, told);
    Station station(dialect);
    station.readyWithHeader(header);
    // The checks in readyWithHeader sit in a void helper and end only that helper when they fail,
    // so this check stops the test too.
    QVERIFY(!QTest::currentTestFailed());
    station.prompts.fileAnswers << station.folder.file("out.gcode");
    const int before = station.machine.commands().size();
    station.window.findChild<QPushButton*>(button)->click();
    QVERIFY(station.settled());
    // Exactly one message is expected, the refusal; nothing new reached the machine, the session
    // stayed Idle and no file was written.
    QCOMPARE(station.prompts.texts(), QStringList{told});
    QCOMPARE(station.machine.commands().size(), before);
    QCOMPARE(station.session()->state(), SessionState::Idle);
    QVERIFY(!QFile::exists(station.folder.file("out.gcode")));
}

void TestJobWindow::startStopsAtTheRefusedLine_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("told");
    using D = FirmwareSimulator::Dialect;
    // Here told holds only the reason, and it is matched with contains() rather than compared
    // whole.
    QTest::newRow("grbl") << D::Grbl << QByteArray("G21\nM107\n") << "GRBL does not take M107 (error:20).";
    QTest::newRow("grbl, comment with a real-time character")
        << D::Grbl << QByteArray("G21 (ready?)\n")
        << "\"?\" is a real-time command on GRBL, acted on even inside a comment.";
    QTest::newRow("marlin") << D::Marlin << QByteArray("G90 G21\n")
                            << "G90 and G21 on one line; Marlin runs only the first.";
}

// Start sends the file while it is made, so each line is checked as it is taken: the job stops
// safely before the refused line, which never reaches the machine, and the window names it.
void TestJobWindow::startStopsAtTheRefusedLine()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    QFETCH(QByteArray, header);
    QFETCH(QString, told);
    Station station(dialect);
    station.readyWithHeader(header);
    // The same guard as in firmwareRefusesTheFile.
    QVERIFY(!QTest::currentTestFailed());
    station.window.form()->start->click();
    QTRY_VERIFY_WITH_TIMEOUT(!station.prompts.messages.isEmpty(), patience);
    QTRY_COMPARE_WITH_TIMEOUT(station.session()->state(), SessionState::Idle, patience);
    QVERIFY2(station.prompts.texts().join('\n').contains(told), qPrintable(station.prompts.texts().join('\n')));
    QVERIFY(!station.session()->lastSummary().ok);
    const QList<QByteArray> refused = header.split('\n');
    for (const QByteArray& line : station.machine.received())
        QVERIFY2(!refused.contains(line) || line == "G21", line.constData());
    // offAfterLastBurn must return empty text; any text it returns is printed as the failure.
    const QString problem = station.machine.offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestJobWindow::closingWithAPausedJobStopsItFirst_data()
{
    QTest::addColumn<FirmwareSimulator::Dialect>("dialect");
    QTest::newRow("marlin") << FirmwareSimulator::Dialect::Marlin;
    QTest::newRow("grbl") << FirmwareSimulator::Dialect::Grbl;
}

// Closing asks while a job is paused; No keeps it, Yes stops it safely and closes once the tool
// is off.
void TestJobWindow::closingWithAPausedJobStopsItFirst()
{
    QFETCH(FirmwareSimulator::Dialect, dialect);
    Station station(dialect, true);
    station.place();
    QVERIFY(station.connect());
    station.window.form()->start->click();
    QVERIFY(station.settled());
    // More than 20 commands received means the job is under way when it is paused.
    QTRY_VERIFY_WITH_TIMEOUT(station.machine.commandCount() > 20, patience);
    station.window.form()->stop->click();
    QTRY_COMPARE_WITH_TIMEOUT(station.session()->state(), SessionState::Paused, patience);

    station.prompts.confirmAnswers << false;
    // With No queued, close() is refused: one question is asked, the window stays shown and the
    // job stays paused.
    QVERIFY(!station.window.close());
    QCOMPARE(station.prompts.questions.size(), 1);
    QVERIFY(station.window.isVisible());
    QCOMPARE(station.session()->state(), SessionState::Paused);

    station.prompts.confirmAnswers << true;
    // With Yes, close() still returns false at first; the window hides later, once the stop has
    // gone through.
    QVERIFY(!station.window.close()); // not yet: the machine is stopped first
    QTRY_VERIFY_WITH_TIMEOUT(!station.window.isVisible(), patience);
    QCOMPARE(station.prompts.questions.size(), 2);
    // The stopped job counts as failed, and its reason names the line it reached.
    QCOMPARE(station.session()->lastSummary().ok, false);
    QVERIFY2(station.session()->lastSummary().reason.startsWith("the window was closed at line "),
             qPrintable(station.session()->lastSummary().reason));
    const QString problem = station.machine.offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// After a Cancel the field beside Start offers the line where the job stopped, and Start goes on
// from there in the same print file, the head brought back with the tool off.
void TestJobWindow::startGoesOnWhereTheJobStopped()
{
    Station station(FirmwareSimulator::Dialect::Grbl);
    station.place();
    QVERIFY(station.connect());
    auto* fromLine = station.window.findChild<QSpinBox*>("spinFromLine");
    QVERIFY(fromLine);
    QCOMPARE(fromLine->value(), 1);
    station.window.form()->start->click();
    // Only a print file made whole can be gone on with.
    QTRY_VERIFY_WITH_TIMEOUT(station.window.streamedFile() && station.window.streamedFile()->finished(), patience);
    // The job is cancelled after more than 40 commands, so it stops mid-way and stopLine is past
    // 1.
    QTRY_VERIFY_WITH_TIMEOUT(station.machine.commandCount() > 40, patience);
    station.window.form()->cancle->click();
    QTRY_VERIFY_WITH_TIMEOUT(station.session()->state() == SessionState::Idle &&
                                 station.session()->lastSummary().stopLine > 1,
                             patience);
    const int stopLine = station.session()->lastSummary().stopLine;
    QCOMPARE(fromLine->value(), stopLine);

    const QList<QByteArray> printFile = station.folder.read("printfile").split('\n');
    // stopLine counts from 1, so its text is at index stopLine − 1; value() gives an empty line
    // when the index is out of range.
    const QByteArray resumed = printFile.value(stopLine - 1).trimmed();
    // Lines received before the restart, so only the resumed run's traffic is checked.
    const int before = station.machine.received().size();
    station.prompts.messages.clear();
    station.window.form()->start->click();
    QVERIFY(station.settled());
    QTRY_VERIFY_WITH_TIMEOUT(!station.prompts.messages.isEmpty(), patience);
    QVERIFY2(station.prompts.texts().last().startsWith("printfile is done: "),
             qPrintable(station.prompts.texts().join('\n')));
    const QList<QByteArray> sent = station.machine.received().mid(before);
    // If the resumed run opens with a line starting with M5, that line is the marker; otherwise
    // the exact line M5 is looked for.
    const int back = sent.indexOf(sent.value(0).startsWith("M5") ? sent.value(0) : QByteArray("M5"));
    QVERIFY(back >= 0);
    int travel = -1;
    for (int i = 0; i < sent.size() && travel < 0; ++i)
        if (sent[i].startsWith("G0 X"))
            travel = i;
    QVERIFY(travel > back);
    // The order must be tool off, then the travel back, then the stopped line. For example, with
    // back at 0 and travel at 2, the resumed line must come at 3 or later.
    QVERIFY2(sent.indexOf(resumed) > travel, resumed.constData());
    const QString problem = station.machine.offAfterLastBurn();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_MAIN(TestJobWindow)
#include "tst_job_window.moc"
