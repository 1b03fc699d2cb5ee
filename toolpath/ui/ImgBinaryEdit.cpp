#include "ImgBinaryEdit.h"

#include "Bitmap2Gcode.h"
#include "IniSettings.h"
#include "PreparedPicture.h"
#include "RasterImage.h"
#include "ui_ImgBinaryEdit.h"

#include <QDebug>
#include <QFile>
#include <QPixmap>

namespace {
const QString thresholdKey = QStringLiteral("thread_hold");
const QString preparedPicture = QStringLiteral("black_white.jpg");
} // namespace

ImgBinaryEdit::ImgBinaryEdit(QWidget* parent) : QWidget(parent), ui(new Ui::ImgBinaryEdit)
{
    ui->setupUi(this);
    setWindowTitle(tr("设置图片二值化的值"));
    const int stored =
        IniSettings::read(IniSettings::sliceFile, IniSettings::sliceGroup, thresholdKey).toInt();
    ui->horizontalSlider->setValue(stored);
    ui->label->setNum(ui->horizontalSlider->value());
}

ImgBinaryEdit::~ImgBinaryEdit()
{
    delete ui;
}

void ImgBinaryEdit::RetranslateForm()
{
    ui->retranslateUi(this);
    // The form's picture labels have empty texts; applying them removes the pictures shown.
    ui->labelSrc->clear();
    ui->labelDest->clear();
}

void ImgBinaryEdit::on_horizontalSlider_sliderMoved(int position)
{
    showResult(preview.thresholded(ui->labelSrc->size(), position));
    IniSettings::write(IniSettings::sliceFile, IniSettings::sliceGroup, thresholdKey, position);
    resultImage = QImage();
    pendingThreshold = sourceImage.isNull() ? -1 : position;
    ui->label->setNum(position);
}

const QImage& ImgBinaryEdit::result()
{
    if (pendingThreshold >= 0) {
        resultImage = RasterImage::thresholded(sourceImage, pendingThreshold);
        pendingThreshold = -1;
    }
    return resultImage;
}

void ImgBinaryEdit::SetImage(const QString& path)
{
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
    qDebug() << "the file format is:" << int(sourceImage.format());

    preview.setSource(sourceImage);
    // The reduced copy the threshold drags work on serves the source label as well.
    const QImage& shown = preview.fitted(ui->labelSrc->size());
    if (shown.isNull())
        ui->labelSrc->clear();
    else
        ui->labelSrc->setPixmap(QPixmap::fromImage(shown).scaled(ui->labelDest->size(), Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation));
    on_horizontalSlider_sliderMoved(ui->horizontalSlider->value());
}

void ImgBinaryEdit::ShowGray(bool gray)
{
    if (!gray)
        return;
    ui->horizontalSlider->hide();
    ui->label->hide();
    auto* generator = new Bitmap2Gcode(nullptr);
    resultImage = generator->GrayScalePicture(sourceImage);
    delete generator;
    pendingThreshold = -1;
    showResult(resultImage);
}

void ImgBinaryEdit::ShowThresholdControls()
{
    ui->horizontalSlider->show();
    ui->label->show();
}

void ImgBinaryEdit::showResult(const QImage& image)
{
    if (image.isNull()) {
        ui->labelDest->clear();
        return;
    }
    const QSize target = ui->labelSrc->size();
    // Reduce before converting, so a large picture is never turned into a pixmap whole.
    const QImage reduced =
        (image.width() > target.width() || image.height() > target.height()) && !target.isEmpty()
            ? image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    ui->labelDest->setPixmap(
        QPixmap::fromImage(reduced).scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ImgBinaryEdit::on_btnFinish_clicked()
{
    QFile::remove(preparedPicture);
    const QImage& finished = result();
    if (!finished.isNull())
        PreparedPicture::save(finished, preparedPicture, "JPEG", nullptr);
    emit SigBlackWhite();
    close();
}
