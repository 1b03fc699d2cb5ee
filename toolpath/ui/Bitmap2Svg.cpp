/*
 * Forwards a widget's calls to a TracedDrawing: tracing a picture file, saving the outlines and
 * painting them. Save failures go only to the debug log.
 */
#include "Bitmap2Svg.h"

#include "ToolpathLog.h"

Bitmap2Svg::Bitmap2Svg(QWidget* parent) : QWidget(parent) {}

void Bitmap2Svg::TraceImage(QString file)
{
    drawing.trace(QImage(file));
}

void Bitmap2Svg::SaveSvg(QString file)
{
    QString problem;
    if (!drawing.save(file, &problem))
        qCDebug(lcToolpath) << problem;
}

void Bitmap2Svg::DrawPolygons(QPainter* painter)
{
    drawing.draw(painter);
}
