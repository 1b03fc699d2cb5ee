#pragma once

#include "QxPotrace.h"

#include <QImage>
#include <QWidget>

class QPainter;

// Traces the prepared black-and-white picture of a vector job into an SVG of outlines.
class Bitmap2Svg : public QWidget
{
    Q_OBJECT

public:
    explicit Bitmap2Svg(QWidget* parent = nullptr);

    void TraceImage(QString file);
    // Traces a picture already loaded (and checked) by the caller.
    void TraceImage(const QImage& picture);
    // False when the file cannot be written.
    bool SaveSvg(QString file);
    void DrawPolygons(QPainter* painter);

private:
    QImage image;
    QxPotrace potrace;
};
