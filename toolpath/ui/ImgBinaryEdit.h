#pragma once

#include "ThresholdPreview.h"

#include <QImage>
#include <QWidget>

namespace Ui {
class ImgBinaryEdit;
}

// The window in which the user prepares a picture: a threshold chosen with a slider, or the
// error-diffused grey rendering. Finish saves the result as "black_white.jpg".
class ImgBinaryEdit : public QWidget
{
    Q_OBJECT

public:
    explicit ImgBinaryEdit(QWidget* parent = nullptr);
    ~ImgBinaryEdit() override;

    // Loads the picture with its size checked first: one that cannot be decoded or is too
    // large leaves the editor without a picture.
    void SetImage(const QString& path);
    // A picture the caller has loaded and checked already.
    void SetPicture(const QImage& loaded);
    void ShowGray(bool gray);
    void ShowThresholdControls();
    void RetranslateForm();

    const QImage& source() const { return sourceImage; }
    // What Finish saves: the full-size thresholded picture, or the grey picture in grey mode.
    const QImage& result();
    Ui::ImgBinaryEdit* form() const { return ui; }

signals:
    void SigBlackWhite();

private slots:
    void on_horizontalSlider_sliderMoved(int position);
    void on_btnFinish_clicked();

private:
    void showSource();
    void showResult(const QImage& image);

    Ui::ImgBinaryEdit* ui = nullptr;
    QImage sourceImage;
    QImage resultImage;
    // While the slider moves only the shown pixels are thresholded; the full picture is
    // thresholded at this level when the result is needed. -1 when resultImage is current.
    int pendingThreshold = -1;
    ThresholdPreview preview;
};
