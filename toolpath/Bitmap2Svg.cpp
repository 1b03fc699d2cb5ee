/*
 * Traces a picture with QxPotrace and writes the traced outlines to an SVG file by painting them
 * onto a QSvgGenerator. TraceImage has to run before SaveSvg, because DrawPolygons only reads the
 * polygons left in potrace by the last trace.
 */
#include "Bitmap2Svg.h"

#include <QDebug>
#include <QPainter>
#include <QSvgGenerator>

Bitmap2Svg::Bitmap2Svg(QWidget* parent) : QWidget(parent) {}

void Bitmap2Svg::TraceImage(QString file)
{
    TraceImage(QImage(file));
}

void Bitmap2Svg::TraceImage(const QImage& picture)
{
    image = picture;
    potrace.setBezierPrecision(10);
    potrace.trace(image);
}

bool Bitmap2Svg::SaveSvg(QString file)
{
    QSvgGenerator generator;
    generator.setFileName(file);
    generator.setTitle(tr("Wendro Svg Generate"));
    generator.setDescription(tr("An SVG drawing created by the SVG Generator Provide by wendro."));
    qDebug() << "relution is :" << generator.resolution();

    QPainter painter;
    // If begin() fails, nothing has been drawn, and SaveSvg returns false right away.
    if (!painter.begin(&generator))
        return false;
    // Set on the open painter: begin() would reset a pen set before it.
    painter.setPen(
        QPen(QBrush(Qt::black, Qt::SolidPattern), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    DrawPolygons(&painter);
    // end() reports whether painting finished, so a failure while closing the generator also
    // returns false.
    return painter.end();
}

void Bitmap2Svg::DrawPolygons(QPainter* painter)
{
    // With no brush, only the pen's stroke is drawn. Each boundary and each hole becomes its own
    // closed outline, and the fill rule has no visible effect.
    painter->setBrush(Qt::NoBrush);
    for (const QxPotrace::Polygon& polygon : potrace.polygons()) {
        painter->drawPolygon(polygon.boundary, Qt::OddEvenFill);
        for (const QPolygonF& hole : polygon.holes)
            painter->drawPolygon(hole, Qt::OddEvenFill);
    }
}
