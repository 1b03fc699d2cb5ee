#include "TracedDrawing.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QSvgGenerator>

void TracedDrawing::trace(const QImage& picture)
{
    image = picture;
    potrace.setBezierPrecision(10);
    potrace.trace(image);
}

bool TracedDrawing::save(const QString& path, QString* errorText) const
{
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setTitle(QCoreApplication::translate("Bitmap2Svg", "Wendro Svg Generate"));
    generator.setDescription(QCoreApplication::translate(
        "Bitmap2Svg", "An SVG drawing created by the SVG Generator Provide by wendro."));

    QPainter painter;
    if (!painter.begin(&generator)) {
        if (errorText)
            *errorText = QStringLiteral("Can't write %1").arg(QFileInfo(path).fileName());
        return false;
    }
    // Set on the open painter: begin() would reset a pen set before it.
    painter.setPen(
        QPen(QBrush(Qt::black, Qt::SolidPattern), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    draw(&painter);
    painter.end();
    return true;
}

void TracedDrawing::draw(QPainter* painter) const
{
    painter->setBrush(Qt::NoBrush);
    for (const QxPotrace::Polygon& polygon : potrace.polygons()) {
        painter->drawPolygon(polygon.boundary, Qt::OddEvenFill);
        for (const QPolygonF& hole : polygon.holes)
            painter->drawPolygon(hole, Qt::OddEvenFill);
    }
}
