/*
 * Lets the user prepare a picture for burning: the controls are restored from the stored photo
 * settings, and each change goes through refresh(), which adjusts a small grey copy of the source
 * and shows it beside the source. That small copy is either the picture fitted to the label or,
 * once a burn width is known, the picture resampled to the burn resolution. Each control change is
 * written to the slice settings at once and marks the full-size result stale, so result() renders
 * it again only when asked. A picture must be set first with SetImage or SetPicture. Finish
 * renders and writes the picture on a worker thread, and finished() emits SigBlackWhite and closes
 * the window only if no newer picture arrived meanwhile.
 */
#include "ImgBinaryEdit.h"

#include "AreaResampler.h"
#include "BurnResolution.h"
#include "IniSettings.h"
#include "PhotoSettings.h"
#include "PreparedPicture.h"
#include "ui_ImgBinaryEdit.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QSignalBlocker>
#include <QtConcurrent>

#include <cmath>

namespace {
// The prepared picture's file name, resolved against the current directory when Finish runs; the
// worker either writes it there or removes it.
const QString preparedPicture = QStringLiteral("black_white.jpg");
// Above this many pixels the burn-resolution preview would make each control step slow; the
// preview then works at the label's size.
constexpr qint64 largestBurnPreview = 4'000'000;
} // namespace

// The dithering list is filled before restoreControls so that the stored kind can be selected by
// its index. The list stays hidden until setMode chooses the grey mode.
ImgBinaryEdit::ImgBinaryEdit(QWidget* parent) : QWidget(parent), ui(new Ui::ImgBinaryEdit)
{
    ui->setupUi(this);
    setWindowTitle(tr("设置图片二值化的值"));
    {
        // Without the blocker, adding the first item would fire
        // on_comboDither_currentIndexChanged, which would store a dither key and refresh before
        // the stored values are restored.
        const QSignalBlocker filling(ui->comboDither); // filling the list is not a choice
        for (Dithering::Kind kind : Dithering::kinds())
            ui->comboDither->addItem(Dithering::label(kind), Dithering::key(kind));
    }
    restoreControls();
    ui->comboDither->hide();
    // finished() runs in the window's thread once the worker started by on_btnFinish_clicked has
    // returned.
    connect(&saving, &QFutureWatcherBase::finished, this, &ImgBinaryEdit::finished);
}

ImgBinaryEdit::~ImgBinaryEdit()
{
    // Blocks until a running save has written or removed the prepared picture, so the file is
    // settled before the window and its watcher are destroyed.
    saving.waitForFinished();
    delete ui;
}

void ImgBinaryEdit::restoreControls()
{
    // Reads from the current directory, where Finish also writes the prepared picture; a
    // non-finite gamma or lines per mm falls back below.
    const PhotoSettings stored = PhotoSettings::read(QDir::current());
    // Restoring is not a change: nothing is stored or prepared again.
    const QSignalBlocker b1(ui->sliderBrightness), b2(ui->sliderContrast), b3(ui->spinGamma),
        b4(ui->checkInvert), b5(ui->comboDither), b6(ui->spinLinesPerMm);
    // The threshold slider needs no blocker, because its handler answers sliderMoved and setValue
    // does not emit that signal. Reading the value back gives the level clamped to the slider's
    // range, so a stored value above its maximum becomes that maximum.
    ui->horizontalSlider->setValue(stored.threshold);
    threshold = ui->horizontalSlider->value();
    ui->label->setNum(threshold);
    ui->sliderBrightness->setValue(stored.brightness);
    ui->sliderContrast->setValue(stored.contrast);
    ui->spinGamma->setValue(std::isfinite(stored.gamma) ? stored.gamma : 1.0);
    ui->checkInvert->setChecked(stored.invert);
    // Error diffusion is set first so that it remains in effect when fromKey does not recognise
    // the stored key.
    Dithering::Kind kind = Dithering::Kind::ErrorDiffusion;
    Dithering::fromKey(stored.dither, &kind);
    // The combo was filled in kinds() order, so a kind's index in that list is also its row in the
    // combo.
    ui->comboDither->setCurrentIndex(Dithering::kinds().indexOf(kind));
    ui->spinLinesPerMm->setValue(std::isfinite(stored.linesPerMm) ? stored.linesPerMm
                                                                  : BurnResolution::defaultLinesPerMm);
}

void ImgBinaryEdit::RetranslateForm()
{
    // After this both picture labels stay blank until a control change, a mode change or a new
    // picture draws them again.
    ui->retranslateUi(this);
    // The form's picture labels have empty texts; applying them removes the pictures shown.
    ui->labelSrc->clear();
    ui->labelDest->clear();
}

// Reads the widgets as they are now, but takes the threshold from the member, so it matches the
// level last dragged or restored. Only Grey mode uses the combo's kind; Threshold mode gets the
// Threshold kind. Power mode also gets the Threshold kind, but refresh ignores it because only the
// Dithered style is dithered there.
PhotoBurnSettings ImgBinaryEdit::preparation() const
{
    PhotoBurnSettings s;
    s.style = mode == Mode::Power ? PhotoBurnSettings::Style::Power : PhotoBurnSettings::Style::Dithered;
    s.adjustments.brightness = ui->sliderBrightness->value();
    s.adjustments.contrast = ui->sliderContrast->value();
    s.adjustments.gamma = ui->spinGamma->value();
    s.adjustments.invert = ui->checkInvert->isChecked();
    // QList::value returns a default-constructed kind for an index outside the list, such as -1,
    // instead of failing.
    s.kind = mode == Mode::Grey ? Dithering::kinds().value(ui->comboDither->currentIndex())
                                : Dithering::Kind::Threshold;
    s.threshold = threshold;
    s.linesPerMm = ui->spinLinesPerMm->value();
    return s;
}

// Each control change is written at once, so the choice is kept even if Finish is never pressed.
void ImgBinaryEdit::storeSlice(const QString& key, const QVariant& value)
{
    IniSettings::write(IniSettings::sliceFile, IniSettings::sliceGroup, key, value);
}

// Fires for drags only, not for keyboard or programmatic changes; showSource calls it directly to
// store and apply the current level for a new picture.
void ImgBinaryEdit::on_horizontalSlider_sliderMoved(int position)
{
    storeSlice(PhotoSettings::thresholdKey, position);
    threshold = position;
    ui->label->setNum(position);
    refresh();
}

void ImgBinaryEdit::on_sliderBrightness_valueChanged(int value)
{
    storeSlice(PhotoSettings::brightnessKey, value);
    refresh();
}

void ImgBinaryEdit::on_sliderContrast_valueChanged(int value)
{
    storeSlice(PhotoSettings::contrastKey, value);
    refresh();
}

void ImgBinaryEdit::on_spinGamma_valueChanged(double value)
{
    storeSlice(PhotoSettings::gammaKey, value);
    refresh();
}

void ImgBinaryEdit::on_checkInvert_toggled(bool checked)
{
    storeSlice(PhotoSettings::invertKey, checked);
    refresh();
}

void ImgBinaryEdit::on_comboDither_currentIndexChanged(int index)
{
    storeSlice(PhotoSettings::ditherKey, Dithering::key(Dithering::kinds().value(index)));
    refresh();
}

// Only this control changes the burn resolution, so only it asks refresh to resample again; the
// other controls reuse the resampled plane.
void ImgBinaryEdit::on_spinLinesPerMm_valueChanged(double value)
{
    storeSlice(PhotoSettings::linesPerMmKey, value);
    burnPreviewStale = true;
    refresh();
}

// Renders the full-size picture on the first call after a refresh and keeps it until the next
// change. With no source, refresh leaves resultStale false, so this returns the null image.
const QImage& ImgBinaryEdit::result()
{
    if (resultStale) {
        resultImage = PreparedPicture::rendered(sourceImage, preparation());
        resultStale = false;
    }
    return resultImage;
}

void ImgBinaryEdit::refresh()
{
    // The cached full-size result is dropped at every change, so result() and Finish never hand
    // out a picture prepared with older settings.
    resultImage = QImage();
    resultStale = !sourceImage.isNull();
    if (sourceImage.isNull()) {
        showResult(QImage());
        return;
    }
    // Resampling happens again only after a new picture, burn width or lines per mm, not on every
    // adjustment.
    if (burnPreviewStale) {
        burnPreviewStale = false;
        burnPreview = GreyPlane();
        const BurnResolution r =
            BurnResolution::forJob(sourceImage.size(), burnWidthMm, ui->spinLinesPerMm->value());
        // The burn-size plane is used only with a known width, a resolution that forJob accepts
        // and at most 4,000,000 pixels. For example, 2000 x 2000 is exactly the limit and is used,
        // while 2001 x 2000 falls back to the label size. The qint64 product keeps large sizes
        // from overflowing int.
        if (burnWidthMm > 0 && r.ok() && qint64(r.size.width()) * r.size.height() <= largestBurnPreview)
            burnPreview = AreaResampler::resampled(sourceImage, r.size);
    }
    // Only the pixels that are shown are prepared while the controls move.
    GreyPlane plane =
        burnPreview.isEmpty() ? GreyPlane::fromPicture(preview.fitted(ui->labelSrc->size())) : burnPreview;
    const PhotoBurnSettings s = preparation();
    // The adjustments are always applied. Threshold and Grey modes then dither with their kind,
    // and Power shows the adjusted grey as it is.
    s.adjustments.apply(plane);
    if (s.style == PhotoBurnSettings::Style::Dithered)
        Dithering::apply(plane, s.kind, s.threshold);
    showResult(plane.toPicture());
}

void ImgBinaryEdit::SetImage(const QString& path)
{
    // A picture that fails to load leaves sourceImage null, and refresh then blanks the result
    // label.
    sourceImage = PreparedPicture::loadSource(path);
    showSource();
}

void ImgBinaryEdit::SetPicture(const QImage& loaded)
{
    sourceImage = PreparedPicture::asSource(loaded);
    showSource();
}

void ImgBinaryEdit::showSource()
{
    // Counting each new picture lets finished() tell whether the picture being saved is still the
    // current one.
    ++pictureCount;
    qDebug() << "the file format is:" << int(sourceImage.format());

    preview.setSource(sourceImage);
    // A new picture forgets the burn width, so the caller has to call SetBurnWidth again to get
    // the burn-size preview.
    burnWidthMm = 0;
    burnPreviewStale = true;
    // The reduced copy the controls work on serves the source label as well.
    const QImage& shown = preview.fitted(ui->labelSrc->size());
    if (shown.isNull())
        ui->labelSrc->clear();
    else
        ui->labelSrc->setPixmap(QPixmap::fromImage(shown).scaled(ui->labelDest->size(), Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation));
    // Acts as if the slider were dragged to its current level: the level is stored, threshold is
    // set and refresh draws the first preview.
    on_horizontalSlider_sliderMoved(ui->horizontalSlider->value());
}

void ImgBinaryEdit::SetBurnWidth(double mm)
{
    // NaN, infinity, zero and negative widths all become 0, which turns the burn-size preview off.
    burnWidthMm = std::isfinite(mm) && mm > 0 ? mm : 0.0;
    burnPreviewStale = true;
    refresh();
}

void ImgBinaryEdit::setMode(Mode m)
{
    mode = m;
    // The slider and its level label appear only in Threshold mode and the dither list only in
    // Grey mode; Power mode shows neither.
    ui->horizontalSlider->setVisible(mode == Mode::Threshold);
    ui->label->setVisible(mode == Mode::Threshold);
    ui->comboDither->setVisible(mode == Mode::Grey);
    refresh();
}

void ImgBinaryEdit::ShowGray(bool gray)
{
    // A false argument changes nothing; the mode stays as it was.
    if (gray)
        setMode(Mode::Grey);
}

void ImgBinaryEdit::ShowThresholdControls()
{
    setMode(Mode::Threshold);
}

void ImgBinaryEdit::ShowPower()
{
    setMode(Mode::Power);
}

void ImgBinaryEdit::showResult(const QImage& image)
{
    if (image.isNull()) {
        ui->labelDest->clear();
        return;
    }
    // The result is fitted to the source label's size, so both pictures show at the same scale. An
    // image larger than that size in either direction, for example 8000 x 6000 shown in a 400 x
    // 300 label, is first reduced as a QImage. An empty target skips the reduction.
    const QSize target = ui->labelSrc->size();
    // Reduce before converting, so a large picture is never turned into a pixmap whole.
    const QImage reduced =
        (image.width() > target.width() || image.height() > target.height()) && !target.isEmpty()
            ? image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    ui->labelDest->setPixmap(
        QPixmap::fromImage(reduced).scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// A second click while a save runs does nothing; frame_4 also stays disabled until finished()
// runs.
void ImgBinaryEdit::on_btnFinish_clicked()
{
    if (finishRunning)
        return;
    // Preparing and encoding a picture of tens of megapixels takes the better part of a second,
    // far too long for the window's thread.
    finishRunning = true;
    ui->frame_4->setEnabled(false);
    // Remembers which picture this save belongs to, for the check in finished().
    savingPicture = pictureCount;
    // The lambda captures the picture, the result and the settings by value and never touches the
    // window, so later control changes do not affect the running save.
    const QImage source = sourceImage;
    // A result already rendered by result() is reused; otherwise the worker renders from the
    // source with the settings taken at this moment.
    const QImage ready = resultStale ? QImage() : resultImage;
    const PhotoBurnSettings settings = preparation();
    const QString target = QDir::current().filePath(preparedPicture);
    saving.setFuture(QtConcurrent::run([source, ready, settings, target] {
        const QImage finished =
            ready.isNull() && !source.isNull() ? PreparedPicture::rendered(source, settings) : ready;
        // The picture is replaced whole once the new one is written; where there is no new one,
        // the old one must not stand in for it.
        if (finished.isNull() || !PreparedPicture::save(finished, target, "JPEG", nullptr))
            QFile::remove(target);
    }));
}

void ImgBinaryEdit::finished()
{
    // The controls come back even when the saved picture is no longer wanted.
    finishRunning = false;
    ui->frame_4->setEnabled(true);
    if (savingPicture != pictureCount)
        return; // another picture came meanwhile: this one is no longer wanted
    // The signal is emitted only after the worker has returned, so receivers find the file already
    // written or removed.
    emit SigBlackWhite();
    close();
}
