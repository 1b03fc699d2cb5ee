#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// Turns a prepared raster picture into burning G-code, and a photograph into an
// error-diffused black-and-white picture. Callers use its slots as plain functions.
class Bitmap2Gcode : public QWidget
{
    Q_OBJECT

public:
    explicit Bitmap2Gcode(QWidget* parent = nullptr);

    double originX = 0;
    double originY = 0;
    bool laserOn = false;

public slots:
    void ExportBlackPix(QImage src, QString savefile, double scale);
    QImage GrayScalePicture(QImage src);
};
