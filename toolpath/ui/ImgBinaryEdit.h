#pragma once

#include "GreyPlane.h"
#include "PhotoBurn.h"
#include "ThresholdPreview.h"

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>

namespace Ui {
class ImgBinaryEdit;
}

// The window in which the user prepares a picture: a threshold chosen with a slider, a
// dithering kind for the grey style, or the grey picture for the power style, after the
// brightness, contrast, gamma and invert adjustments. The preview shows the picture at the
// burn resolution once the burn width is known. Finish saves the result as "black_white.jpg" on a
// worker thread, with the controls disabled meanwhile, and then tells SigBlackWhite.
class ImgBinaryEdit : public QWidget
{
    Q_OBJECT

public:
    explicit ImgBinaryEdit(QWidget* parent = nullptr);
    // Waits for a Finish still writing.
    ~ImgBinaryEdit() override;

    // Loads the picture with its size checked first: one that cannot be decoded or is too
    // large leaves the editor without a picture.
    void SetImage(const QString& path);
    // A picture the caller has loaded and checked already.
    void SetPicture(const QImage& loaded);
    void ShowGray(bool gray);
    void ShowThresholdControls();
    // The power style: the adjusted grey picture, neither thresholded nor dithered.
    void ShowPower();
    // The width in mm the picture will be burned at; the preview then shows the picture at
    // that width times the lines per mm. 0 previews at the size of the label.
    void SetBurnWidth(double mm);
    void RetranslateForm();

    const QImage& source() const { return sourceImage; }
    // What Finish saves: the full-size picture as the controls prepare it.
    const QImage& result();
    // How the controls prepare the picture now.
    PhotoBurnSettings preparation() const;
    Ui::ImgBinaryEdit* form() const { return ui; }
    // Finish is preparing and saving the picture, or has yet to announce it.
    bool finishing() const { return finishRunning; }

signals:
    void SigBlackWhite();

private slots:
    void on_horizontalSlider_sliderMoved(int position);
    void on_btnFinish_clicked();
    void on_sliderBrightness_valueChanged(int value);
    void on_sliderContrast_valueChanged(int value);
    void on_spinGamma_valueChanged(double value);
    void on_checkInvert_toggled(bool checked);
    void on_comboDither_currentIndexChanged(int index);
    void on_spinLinesPerMm_valueChanged(double value);

private:
    void showSource();
    enum class Mode
    {
        Threshold,
        Grey,
        Power
    };

    void restoreControls();
    void storeSlice(const QString& key, const QVariant& value);
    void setMode(Mode mode);
    // The picture changed in some way: a new preview, and the full result made again when asked.
    void refresh();
    void showResult(const QImage& image);
    void finished();

    Ui::ImgBinaryEdit* ui = nullptr;
    Mode mode = Mode::Threshold;
    int threshold = 0; // the slider's level as last dragged or restored
    QImage sourceImage;
    QImage resultImage;
    bool resultStale = false;
    double burnWidthMm = 0;
    // The source at the burn resolution, made once for the adjustments and kinds to work on;
    // empty when the preview works at the label's size.
    GreyPlane burnPreview;
    bool burnPreviewStale = true;
    ThresholdPreview preview;
    QFutureWatcher<void> saving;
    bool finishRunning = false;
    // Counts the pictures set: a Finish whose picture was replaced meanwhile is not announced.
    int pictureCount = 0;
    int savingPicture = 0;
};
