/*
 * Tests the ImgBinaryEdit window that thresholds or dithers a picture before it is placed. The
 * slider's threshold is restored from and stored in Slice.ini, and each result is compared with
 * RasterImage or PhotoBurn run on the full-size picture. Finish writes black_white.jpg on a worker
 * thread and then emits SigBlackWhite, and one test covers Finish overlapping a second Finish, a
 * close, a new picture or the window's destruction. Each test makes its own TestWorkFolder, so
 * settings and saved files start absent.
 */
#include "ImgBinaryEdit.h"
#include "IniSettings.h"
#include "PhotoSettings.h"
#include "RasterImage.h"
#include "TestWorkFolder.h"
#include "ui_ImgBinaryEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

namespace {

// Saves under a relative name, so into the current working folder, and returns the absolute path
// that SetImage is then given.
QString savePicture(const QImage& image, const QString& name)
{
    image.save(name);
    return QFileInfo(name).absoluteFilePath();
}

// Builds a gradient: red grows along x, green along y, and blue cycles with x + y, so every
// threshold level splits the picture somewhere. qMax keeps a width or height of 1 from dividing by
// zero. For w = 20, the last column gets red 19 * 255 / 19 = 255.
QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 255) / qMax(1, w - 1), (y * 255) / qMax(1, h - 1), (x + y) % 256));
    return image;
}

// setSliderPosition emits sliderMoved only while the slider is held down, so the signal is emitted
// by hand, as a user's drag would.
void dragSliderTo(ImgBinaryEdit& editor, int position)
{
    editor.form()->horizontalSlider->setSliderPosition(position);
    emit editor.form()->horizontalSlider->sliderMoved(position);
}

// Finish saves on a worker thread: true once it has announced the picture.
bool finish(ImgBinaryEdit& editor)
{
    editor.form()->btnFinish->click();
    // Waits up to 30 s, processing events, for finishing() to turn false.
    return QTest::qWaitFor([&editor] { return !editor.finishing(); }, 30000);
}

} // namespace

// The window that prepares a picture before it is placed.
class TestBinaryEdit : public QObject
{
    Q_OBJECT

private slots:
    void thresholdIsRestoredAndStored();
    void sliderThresholdsTheWholePicture();
    void formatsBelow32BitsAreConverted_data();
    void formatsBelow32BitsAreConverted();
    void finishSavesTheFullSizeResult();
    void greyModeSavesTheGreyPicture();
    void finishWithoutPicture();
    void finishWhileFinishing_data();
    void finishWhileFinishing();
    void retranslationResetsFormTexts();
    void photoControlsAreStoredAndPrepareTheResult();
};

void TestBinaryEdit::thresholdIsRestoredAndStored()
{
    TestWorkFolder folder;
    // Stored before the editor is built, since the slider's starting value comes from Slice.ini.
    IniSettings::write("Slice.ini", "Slice", "thread_hold", 77);
    ImgBinaryEdit editor;
    QCOMPARE(editor.form()->horizontalSlider->value(), 77);
    QCOMPARE(editor.form()->label->text(), QStringLiteral("77"));
    QCOMPARE(editor.windowTitle(), QStringLiteral("设置图片二值化的值"));
    QVERIFY(editor.result().isNull()); // nothing thresholded until a picture comes

    // Setting a picture runs the threshold at the slider's value and stores it again.
    QFile::remove("Slice.ini");
    editor.SetImage(savePicture(photo(20, 10), "p.png"));
    // Slice.ini was removed first, so this 77 can only come from SetImage writing the value again.
    QCOMPARE(IniSettings::read("Slice.ini", "Slice", "thread_hold").toInt(), 77);

    dragSliderTo(editor, 200);
    QCOMPARE(IniSettings::read("Slice.ini", "Slice", "thread_hold").toInt(), 200);
    QCOMPARE(editor.form()->label->text(), QStringLiteral("200"));
    // A new editor starts from the stored 200.
    ImgBinaryEdit reopened;
    QCOMPARE(reopened.form()->horizontalSlider->value(), 200);
}

void TestBinaryEdit::sliderThresholdsTheWholePicture()
{
    TestWorkFolder folder;
    // Larger than the shown labels, so the shown picture is a reduced copy.
    const QImage source = photo(1600, 1200);
    ImgBinaryEdit editor;
    // Shown and exposed, so the labels have their real widths, which bound the preview.
    editor.resize(800, 600);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.SetImage(savePicture(source, "big.png"));
    for (int level : {10, 128, 250}) {
        dragSliderTo(editor, level);
        QVERIFY(!editor.form()->labelDest->pixmap()->isNull());
        // The preview fits the source label's width, yet result() must equal the threshold of the
        // full 1600 by 1200 picture, so display scaling never reaches the result.
        QVERIFY(editor.form()->labelDest->pixmap()->width() <= editor.form()->labelSrc->width());
        QCOMPARE(editor.result(), RasterImage::thresholded(source, level));
    }
    QVERIFY(!editor.form()->labelSrc->pixmap()->isNull());
}

void TestBinaryEdit::formatsBelow32BitsAreConverted_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("mono") << int(QImage::Format_Mono);
    QTest::newRow("indexed8") << int(QImage::Format_Indexed8);
    QTest::newRow("grayscale8") << int(QImage::Format_Grayscale8);
    QTest::newRow("rgb888") << int(QImage::Format_RGB888);
}

void TestBinaryEdit::formatsBelow32BitsAreConverted()
{
    QFETCH(int, format);
    TestWorkFolder folder;
    // The picture is converted to each format below 32 bits and then saved. The reloaded file may
    // come back in another format, which is why the expected result is built from the reloaded
    // file, not from source.
    QImage source = photo(16, 8).convertToFormat(QImage::Format(format));
    ImgBinaryEdit editor;
    const QString path = savePicture(source, "p.png");
    editor.SetImage(path);
    // Whatever format the file gave, SetImage must hold a 32-bit ARGB picture.
    QVERIFY(RasterImage::isArgbWords(editor.source().format()));
    dragSliderTo(editor, 100);
    const QImage expected =
        RasterImage::thresholded(QImage(path).convertToFormat(QImage::Format_ARGB32), 100);
    // result() is converted as well, so only the pixels are compared, not the format.
    QCOMPARE(editor.result().convertToFormat(QImage::Format_ARGB32), expected);
}

void TestBinaryEdit::finishSavesTheFullSizeResult()
{
    TestWorkFolder folder;
    ImgBinaryEdit editor;
    QSignalSpy finished(&editor, &ImgBinaryEdit::SigBlackWhite);
    editor.show();
    editor.SetImage(savePicture(photo(300, 200), "p.jpg"));
    dragSliderTo(editor, 128);
    // An old file already sits at the result's name, and the size check below shows it was
    // overwritten.
    folder.write("black_white.jpg", "old");
    QVERIFY(finish(editor));

    QCOMPARE(finished.count(), 1);
    QVERIFY(!editor.isVisible());
    const QImage saved("black_white.jpg");
    QCOMPARE(saved.size(), QSize(300, 200));
    // JPEG keeps black and white far apart even at its edges.
    const QImage expected = editor.result();
    // Counts pixels where the saved grey below 128 disagrees with the result being black. The
    // limit is 300 * 200 / 100 = 600 of 60000 pixels, which tolerates JPEG's blurred edges.
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            wrong +=
                (RasterImage::grayLevel(saved.pixel(x, y)) < 128) != (expected.pixel(x, y) == 0xFF000000u);
    QVERIFY2(wrong < 300 * 200 / 100, qPrintable(QString::number(wrong)));
}

void TestBinaryEdit::greyModeSavesTheGreyPicture()
{
    TestWorkFolder folder;
    // A threshold of 5 is stored, yet the grey mode's result is the error-diffused picture, which
    // ignores the threshold.
    IniSettings::write("Slice.ini", "Slice", "thread_hold", 5);
    ImgBinaryEdit editor;
    const QImage source = photo(64, 48);
    editor.SetImage(savePicture(source, "p.png"));
    editor.ShowGray(true);
    QVERIFY(editor.form()->horizontalSlider->isHidden());
    QVERIFY(editor.form()->label->isHidden());
    QCOMPARE(editor.result(), RasterImage::errorDiffused(source));
    editor.ShowGray(false); // does nothing
    QVERIFY(editor.form()->horizontalSlider->isHidden());
    QVERIFY(finish(editor));
    // Finish writes the full-size grey picture.
    QCOMPARE(QImage("black_white.jpg").size(), QSize(64, 48));

    // ShowThresholdControls, not ShowGray(false), brings the slider and its label back.
    editor.ShowThresholdControls();
    QVERIFY(!editor.form()->horizontalSlider->isHidden());
    QVERIFY(!editor.form()->label->isHidden());
}

void TestBinaryEdit::finishWithoutPicture()
{
    TestWorkFolder folder;
    // An old file exists, and Finish without a picture must delete it while still announcing once.
    folder.write("black_white.jpg", "old picture");
    ImgBinaryEdit editor;
    QSignalSpy finished(&editor, &ImgBinaryEdit::SigBlackWhite);
    editor.SetImage(folder.file("does-not-exist.jpg"));
    QVERIFY(editor.source().isNull());
    QVERIFY(editor.result().isNull());
    QVERIFY(finish(editor));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!QFile::exists("black_white.jpg"));
}

void TestBinaryEdit::finishWhileFinishing_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("announced");
    QTest::addColumn<QSize>("saved");
    // announced counts SigBlackWhite emissions. saved is black_white.jpg's size, which is 300 by
    // 200 in every row, so the first Finish's write always completes even where its announcement
    // is dropped.
    QTest::newRow("Finish again") << "finish" << 1 << QSize(300, 200);
    QTest::newRow("editor closed") << "close" << 1 << QSize(300, 200);
    // The old picture is no longer wanted; the new one needs a Finish of its own.
    QTest::newRow("another picture") << "open" << 0 << QSize(300, 200);
    QTest::newRow("editor destroyed") << "destroy" << 0 << QSize(300, 200);
}

void TestBinaryEdit::finishWhileFinishing()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, announced);
    QFETCH(QSize, saved);
    TestWorkFolder folder;
    auto editor = std::make_unique<ImgBinaryEdit>();
    QSignalSpy finished(editor.get(), &ImgBinaryEdit::SigBlackWhite);
    editor->show();
    editor->SetImage(savePicture(photo(300, 200), "p.png"));
    editor->form()->btnFinish->click();
    // The click returns before the picture is announced, with the controls held.
    QVERIFY(editor->finishing());
    QCOMPARE(finished.count(), 0);
    QVERIFY(!editor->form()->btnFinish->isEnabled());
    QVERIFY(!editor->form()->horizontalSlider->isEnabled());

    if (meanwhile == "finish") {
        editor->form()->btnFinish->click();
        // The call must succeed, so the slot runs despite the disabled button, and the row still
        // expects just one announcement.
        QVERIFY(QMetaObject::invokeMethod(editor.get(), "on_btnFinish_clicked")); // past the disabled button
    } else if (meanwhile == "close") {
        editor->close();
    } else if (meanwhile == "open") {
        // A new picture while finishing drops the announcement, but the row still expects the 300
        // by 200 file.
        editor->SetImage(savePicture(photo(30, 20), "q.png"));
    } else {
        editor.reset(); // waits for the picture to be written
    }
    if (editor) {
        // Once the worker is done, the controls are enabled again and the editor is hidden, unless
        // a new picture was opened meanwhile.
        QVERIFY(QTest::qWaitFor([&editor] { return !editor->finishing(); }, 30000));
        QVERIFY(editor->form()->btnFinish->isEnabled());
        QVERIFY(!editor->isVisible() || meanwhile == "open");
    }
    QCOMPARE(finished.count(), announced);
    QCOMPARE(QImage("black_white.jpg").size(), saved);

    // The 30 by 20 picture needs its own Finish, which announces once and overwrites the file.
    if (meanwhile == "open") {
        QVERIFY(finish(*editor));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(QImage("black_white.jpg").size(), QSize(30, 20));
    }
}

void TestBinaryEdit::retranslationResetsFormTexts()
{
    TestWorkFolder folder;
    QTranslator english;
    // The English translation is loaded from the test's resources.
    QVERIFY(english.load(":/bin_en.qm"));
    QCoreApplication::installTranslator(&english);
    ImgBinaryEdit editor;
    editor.SetImage(savePicture(photo(30, 20), "p.png"));
    dragSliderTo(editor, 90);
    // After retranslation the label reads 0 and both previews are cleared, while the slider keeps
    // 90 and result() is still set.
    editor.RetranslateForm();
    QCOMPARE(editor.windowTitle(), QStringLiteral("Image Threadhold"));
    QCOMPARE(editor.form()->btnFinish->text(), QStringLiteral("Finish"));
    QCOMPARE(editor.form()->label->text(), QStringLiteral("0"));
    QVERIFY(!editor.form()->labelSrc->pixmap() || editor.form()->labelSrc->pixmap()->isNull());
    QVERIFY(!editor.form()->labelDest->pixmap() || editor.form()->labelDest->pixmap()->isNull());
    QCOMPARE(editor.form()->horizontalSlider->value(), 90);
    QVERIFY(!editor.result().isNull());
    // Removed so later tests see the untranslated texts.
    QCoreApplication::removeTranslator(&english);
}

void TestBinaryEdit::photoControlsAreStoredAndPrepareTheResult()
{
    TestWorkFolder folder;
    auto editor = std::make_unique<ImgBinaryEdit>();
    auto* ui = editor->form();
    QStringList items;
    for (int i = 0; i < ui->comboDither->count(); ++i)
        items << ui->comboDither->itemText(i);
    QCOMPARE(items, (QStringList{"Threshold", "Error diffusion", "Floyd-Steinberg", "Atkinson",
                                 "Jarvis-Judice-Ninke", "Stucki", "Burkes", "Sierra", "Ordered 8x8"}));
    QCOMPARE(ui->comboDither->currentText(), QStringLiteral("Error diffusion"));
    QVERIFY(!QFile::exists("Slice.ini")); // building the window stores nothing

    const QImage source = photo(64, 48);
    editor->SetImage(savePicture(source, "p.png"));
    editor->ShowGray(true);
    QVERIFY(!ui->comboDither->isHidden());
    // Each control changed here must be stored, as PhotoSettings::read checks below.
    ui->comboDither->setCurrentIndex(ui->comboDither->findText("Burkes"));
    ui->sliderBrightness->setValue(30);
    ui->sliderContrast->setValue(-10);
    ui->spinGamma->setValue(1.4);
    ui->checkInvert->setChecked(true);
    ui->spinLinesPerMm->setValue(5);

    // preparation() gathers the controls' values, and result() must equal PhotoBurn applied with
    // them to the original source.
    const PhotoBurnSettings chosen = editor->preparation();
    QCOMPARE(chosen.kind, Dithering::Kind::Burkes);
    QCOMPARE(chosen.adjustments.brightness, 30);
    QCOMPARE(editor->result(), PhotoBurn::prepared(source, chosen).toPicture());

    const PhotoSettings stored = PhotoSettings::read(QDir::current());
    QCOMPARE(stored.brightness, 30);
    QCOMPARE(stored.contrast, -10);
    QCOMPARE(stored.gamma, 1.4);
    QVERIFY(stored.invert);
    // The dither kind is stored in lower case, while the combo shows Burkes.
    QCOMPARE(stored.dither, QStringLiteral("burkes"));
    QCOMPARE(stored.linesPerMm, 5.0);

    // The power style keeps the adjusted grey.
    editor->ShowPower();
    QVERIFY(ui->comboDither->isHidden() && ui->horizontalSlider->isHidden());
    PhotoBurnSettings grey = chosen;
    // Only the style differs from chosen, so the brightness, contrast, gamma and invert settings
    // also shape the power result.
    grey.style = PhotoBurnSettings::Style::Power;
    QCOMPARE(editor->result(), PhotoBurn::prepared(source, grey).toPicture());

    // Replacing the editor destroys the old one, and the new one reads the stored choices back.
    editor = std::make_unique<ImgBinaryEdit>();
    QCOMPARE(editor->form()->comboDither->currentText(), QStringLiteral("Burkes"));
    QCOMPARE(editor->form()->sliderContrast->value(), -10);
    QVERIFY(editor->form()->checkInvert->isChecked());
    QCOMPARE(editor->form()->spinLinesPerMm->value(), 5.0);
}

QTEST_MAIN(TestBinaryEdit)
#include "tst_binary_edit.moc"
