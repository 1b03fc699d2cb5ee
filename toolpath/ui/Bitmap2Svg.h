#pragma once

#include "TracedDrawing.h"

#include <QWidget>

class QPainter;

// Traces the prepared black-and-white picture of a vector job into an SVG of outlines.
// A front over TracedDrawing.
class Bitmap2Svg : public QWidget
{
    Q_OBJECT

public:
    explicit Bitmap2Svg(QWidget* parent = nullptr);

    void TraceImage(QString file);
    void SaveSvg(QString file);
    void DrawPolygons(QPainter* painter);

private:
    TracedDrawing drawing;
};
