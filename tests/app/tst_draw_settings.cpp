/*
 * Checks the main window's form against Config.ini in a temporary work folder. It covers which
 * fields start empty and which choices are checked, how each edited text and the mode are written
 * under their keys and read back by a new window, and that damaged files still let the window
 * start. It also checks the fixed English texts of buttons, labels and tabs, and the jog step.
 * Each test makes its TestWorkFolder, and writes any stored values, before it builds a Draw,
 * because the window reads Config.ini from that folder as it is constructed.
 */
#include "Draw.h"
#include "IniSettings.h"
#include "RecordingPrompts.h"
#include "TestWorkFolder.h"
#include "ui_Draw.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

// The main window's form, its settings in Config.ini and its English texts.
class TestDrawSettings : public QObject
{
    Q_OBJECT

private slots:
    void firstStartInEmptyFolder();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void storedTextIsShownAsIs();
    void modeFromConfig_data();
    void modeFromConfig();
    void modeClicksWriteTheMode();
    void damagedConfigStillStarts_data();
    void damagedConfigStillStarts();
    void englishTexts_data();
    void englishTexts();
    void jogStepButtons();
};

void TestDrawSettings::firstStartInEmptyFolder()
{
    TestWorkFolder folder;
    Draw window;
    Ui::Draw* ui = window.form();
    // Every command and speed field is empty when there is no Config.ini.
    for (QLineEdit* edit : {ui->lineLaserOn, ui->lineLaserOff, ui->lineCNCOn, ui->lineCNCOff, ui->lineTravel,
                            ui->lineCureSpeed, ui->lineCNCFeedZ, ui->lineCNCTravelZ, ui->lineEditGcodeLine})
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
    // Default choices: laser mode, the outline route, a 1 mm jog step, the greyscale frame shown
    // and the first tab.
    QVERIFY(ui->radioButtonLaser->isChecked());
    QVERIFY(ui->radioButtonOut->isChecked());
    QVERIFY(ui->radioButton1mm->isChecked());
    QCOMPARE(window.jogStep(), 1.0);
    QVERIFY(!ui->frame_grayout->isHidden());
    QVERIFY(ui->frame_2->isEnabled());
    QCOMPARE(ui->carTabWidget->currentIndex(), 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("QuorvexWorkshop"));
    QCOMPARE(window.size(), QSize(1106, 734));
    // Starting with the defaults writes no Config.ini.
    QVERIFY(!QFile::exists(folder.file("Config.ini")));
}

void TestDrawSettings::settingsRoundTrip_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("key");
    QTest::newRow("laser on") << "lineLaserOn"
                              << "laser_on";
    QTest::newRow("laser off") << "lineLaserOff"
                               << "laser_off";
    QTest::newRow("cnc on") << "lineCNCOn"
                            << "cnc_on";
    QTest::newRow("cnc off") << "lineCNCOff"
                             << "cnc_off";
    QTest::newRow("travel speed") << "lineTravel"
                                  << "travel_speed";
    QTest::newRow("burn speed") << "lineCureSpeed"
                                << "crue_speed";
    QTest::newRow("feed z") << "lineCNCFeedZ"
                            << "cnc_feed_z";
    QTest::newRow("travel z") << "lineCNCTravelZ"
                              << "cnc_travel_z";
}

void TestDrawSettings::settingsRoundTrip()
{
    QFETCH(QString, editName);
    QFETCH(QString, key);
    TestWorkFolder folder;
    // The text keeps a command, a comment and trailing letters and must come back character for
    // character; it varies with the key's length, e.g. crue_speed gives "M3 S10 ; 12abc".
    const QString typed = QStringLiteral("M3 S%1 ; 12abc").arg(key.size());
    {
        Draw window;
        auto* edit = window.findChild<QLineEdit*>(editName);
        QVERIFY(edit);
        edit->setText(typed);
        // The value is written when editingFinished is emitted, as happens on leaving the field.
        emit edit->editingFinished();
        QCOMPARE(IniSettings::configText(key), typed);

        // Leaving the field unchanged writes the same text again.
        QFile::remove(folder.file("Config.ini"));
        emit edit->editingFinished();
        QCOMPARE(IniSettings::configText(key), typed);
    }
    // A new window, built after the first is destroyed at the closing brace, reads the stored text
    // back into the same field.
    Draw reopened;
    QCOMPARE(reopened.findChild<QLineEdit*>(editName)->text(), typed);
}

void TestDrawSettings::storedTextIsShownAsIs()
{
    TestWorkFolder folder;
    // 5000 copies of one non-Latin character followed by markup, format markers and a backslash;
    // the field must show it exactly, neither cut nor interpreted.
    const QString longScript = QString(5000, QChar(0x4E2D)) + QStringLiteral("<script>%1%n\\");
    // Stored before the window exists, so the window reads both values as it starts.
    IniSettings::setConfig("travel_speed", "fast");
    IniSettings::setConfig("laser_on", longScript);
    Draw window;
    QCOMPARE(window.form()->lineTravel->text(), QStringLiteral("fast"));
    QCOMPARE(window.form()->lineLaserOn->text(), longScript);
}

void TestDrawSettings::modeFromConfig_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("cncChecked");
    QTest::addColumn<QString>("storedAfter");
    // Only the exact lower-case "cnc" checks CNC; any other stored text, other case included,
    // falls to laser, and the stored text is left as it was.
    QTest::newRow("laser") << "laser" << false << "laser";
    QTest::newRow("cnc") << "cnc" << true << "cnc";
    QTest::newRow("other case") << "Laser" << false << "Laser";
    QTest::newRow("junk") << "plasma" << false << "plasma";
}

void TestDrawSettings::modeFromConfig()
{
    QFETCH(QString, stored);
    QFETCH(bool, cncChecked);
    QFETCH(QString, storedAfter);
    TestWorkFolder folder;
    IniSettings::setConfig("mode", stored);
    Draw window;
    QCOMPARE(window.form()->radioButtonCNC->isChecked(), cncChecked);
    QCOMPARE(window.form()->radioButtonLaser->isChecked(), !cncChecked);
    // The greyscale frame is hidden exactly when CNC is chosen.
    QCOMPARE(window.form()->frame_grayout->isHidden(), cncChecked);
    QCOMPARE(IniSettings::configText("mode"), storedAfter);
}

void TestDrawSettings::modeClicksWriteTheMode()
{
    TestWorkFolder folder;
    Draw window;
    // Grey is chosen first, to show that switching to CNC hides its frame but keeps the choice.
    window.form()->radioButtonGray->setChecked(true);
    window.form()->radioButtonCNC->click();
    QCOMPARE(IniSettings::configText("mode"), QStringLiteral("cnc"));
    QVERIFY(window.form()->frame_grayout->isHidden());
    QVERIFY(window.form()->radioButtonGray->isChecked());

    window.form()->radioButtonLaser->click();
    QCOMPARE(IniSettings::configText("mode"), QStringLiteral("laser"));
    QVERIFY(!window.form()->frame_grayout->isHidden());

    // Clicking the checked button writes the mode again.
    QFile::remove(folder.file("Config.ini"));
    window.form()->radioButtonLaser->click();
    QCOMPARE(IniSettings::configText("mode"), QStringLiteral("laser"));
}

void TestDrawSettings::damagedConfigStillStarts_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919) & 0xFF));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary") << garbage;
    QTest::newRow("no group") << QByteArray("laser_on=M3\n");
    // A value of 1 << 20 = 1,048,576 bytes before a valid mode line.
    QTest::newRow("huge value") << ("[Zupeta]\nlaser_on=" + QByteArray(1 << 20, 'x') + "\nmode=cnc\n");
    QTest::newRow("broken lines") << QByteArray("[Zupeta\n=\n==\nmode\n[\n\\\\\\\n");
}

void TestDrawSettings::damagedConfigStillStarts()
{
    QFETCH(QByteArray, content);
    TestWorkFolder folder;
    folder.write("Config.ini", content);
    // Only checks that the window builds with its central widget and title; nothing read from such
    // a file is checked.
    Draw window;
    QVERIFY(window.form()->centralWidget);
    QCOMPARE(window.windowTitle(), QStringLiteral("QuorvexWorkshop"));
}

void TestDrawSettings::englishTexts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("english");
    // Expected texts are compared exactly, including the trailing space in "Delete ".
    const char* table[][2] = {
        {"start", "Start"},
        {"stop", "Pause"},
        {"recovery", "Recover"},
        {"cancle", "Cancle"},
        {"file", "Open"},
        {"btndelete", "Delete "},
        {"btnExportGcode", "Export Gcode"},
        {"radioButtonCNC", "CNC"},
        {"radioButtonLaser", "Laser"},
        {"radioButtonOut", "Outline"},
        {"radioButtonGray", "Grayscale"},
        {"radioButtonBlackWhite", "BlackWhite"},
        {"ya", "Y+"},
        {"xa", "X+"},
        {"xp", "X-"},
        {"yp", "Y-"},
        {"home", "Home"},
        {"radioButton01mm", "0.1mm"},
        {"radioButton1mm", "1.0mm"},
        {"radioButton10mm", "10mm"},
        {"btnSend", "Send Gcode"},
        {"btnLoadGcodeHead", "Load Gcode Head"},
        {"btnLoadGcodeEnd", "Load Gcode End"},
        {"label_5", "Laser On Cmd"},
        {"label_6", "Laser Off Cmd"},
        {"label_7", "CNC On Cmd"},
        {"label_8", "CNC Off Cmd"},
        {"label_11", "CNC Travel Z"},
        {"label_12", "CNC Print Z"},
        {"label_9", "Travel speed"},
        {"label_10", "Laser/Cnc speed"},
        {"label_16", "mm"},
        {"label_18", "mm/s"},
        {"Tab3", "Controller"},
        {"tab", "Export Setting"},
    };
    for (const auto& row : table)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromUtf8(row[1]);
}

void TestDrawSettings::englishTexts()
{
    QFETCH(QString, objectName);
    QFETCH(QString, english);
    TestWorkFolder folder;
    Draw window;
    QObject* widget = window.findChild<QObject*>(objectName);
    QVERIFY2(widget, qPrintable(objectName));
    QString shown;
    // Buttons and labels give their own text; anything else is taken as a page of carTabWidget and
    // its tab title is read.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        shown = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        shown = label->text();
    else
        shown = window.form()->carTabWidget->tabText(
            window.form()->carTabWidget->indexOf(qobject_cast<QWidget*>(widget)));
    QCOMPARE(shown, english);
}

void TestDrawSettings::jogStepButtons()
{
    TestWorkFolder folder;
    Draw window;
    // Each click sets the jog step in mm: 0.1, then 10, then back to the default 1.
    window.form()->radioButton01mm->click();
    QCOMPARE(window.jogStep(), 0.1);
    window.form()->radioButton10mm->click();
    QCOMPARE(window.jogStep(), 10.0);
    window.form()->radioButton1mm->click();
    QCOMPARE(window.jogStep(), 1.0);
}

QTEST_MAIN(TestDrawSettings)
#include "tst_draw_settings.moc"
