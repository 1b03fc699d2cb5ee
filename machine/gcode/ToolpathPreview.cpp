/*
 * Collects a G-code job's moves as line segments in machine millimetres while GcodeScan feeds it
 * steps, with the estimate and sanity check filled in by the same pass. reset empties everything
 * before each load or loadText. step turns each moving step into segments, with arcs as chords,
 * and hands them to addSegment, which stops keeping them once segmentLimit is passed and marks the
 * job large. When a picture area is given, burning moves are also drawn into a BurnRaster while
 * loading. picture and drawing render from the kept burn segments, or rescan the file or text
 * through a RasterSink for a large job; the static transforms place the results in a Y-down scene.
 */
#include "ToolpathPreview.h"

#include "BurnRaster.h"
#include "GcodeArc.h"

#include <QCoreApplication>
#include <QPainter>

#include <cmath>

namespace {

// Feeds the burning moves of a file into a BurnRaster, for the picture of a large job.
class RasterSink : public GcodeStepSink
{
public:
    // The raster is held by reference, so it must outlive the sink; each use in this file keeps it
    // alive for the whole scan.
    RasterSink(BurnRaster& raster, double arcTolerance) : raster(raster), arcTolerance(arcTolerance) {}

    // Only burning steps reach the raster. An arc becomes the chain of chords from
    // GcodeArc::points, each starting where the previous one ended, the first at the step's start
    // point.
    void step(qint64, const GcodeStep& step) override
    {
        if (!step.burns())
            return;
        if (!step.isArc()) {
            raster.add(step.from.x, step.from.y, step.to.x, step.to.y);
            return;
        }
        QPointF at(step.from.x, step.from.y);
        for (const QPointF& p : GcodeArc::points(step, arcTolerance)) {
            raster.add(at.x(), at.y(), p.x(), p.y());
            at = p;
        }
    }

private:
    BurnRaster& raster;
    double arcTolerance;
};

bool pictureSize(const QRectF& area, double pixelsPerMm, QString* error)
{
    // Pixel counts are rounded up: a 100.05 × 50 mm area at 10 pixels per mm needs 1001 × 500
    // pixels.
    const double w = std::ceil(area.width() * pixelsPerMm), h = std::ceil(area.height() * pixelsPerMm);
    // Accepted only with a positive finite scale, non-negative sides, each side at most 32767
    // pixels and the pixel total (a zero side counted as 1) within largestPicture: 6000 × 6000 =
    // 36e6 passes, 9000 × 9000 = 81e6 is refused. A NaN scale or size fails the isfinite tests.
    if (std::isfinite(pixelsPerMm) && pixelsPerMm > 0 && std::isfinite(w) && std::isfinite(h) &&
        area.width() >= 0 && area.height() >= 0 && w <= 32767 && h <= 32767 &&
        std::max(w, 1.0) * std::max(h, 1.0) <= ToolpathPreview::largestPicture)
        return true;
    // error may be null; the reason gives the area in mm and the scale asked for.
    if (error)
        *error = QCoreApplication::translate("ToolpathPreview",
                                             "A picture of %1 × %2 mm at %3 pixels per mm is too large.")
                     .arg(area.width())
                     .arg(area.height())
                     .arg(pixelsPerMm);
    return false;
}

} // namespace

// Every kept result is emptied and the estimate is rebuilt with the new planner settings. The
// load-time raster is made only when a picture area is given and its size passes; otherwise
// loading stays null and pictureProblem holds the reason, which is empty when no area was asked
// for.
void ToolpathPreview::reset(const Options& o)
{
    options = o;
    path.clear();
    text.clear();
    large = false;
    segments = 0;
    burnLines.clear();
    travelLines.clear();
    travelled = GcodeBounds();
    estimated = GcodeEstimate(o.planner);
    checked = GcodeSanity();
    loading.reset();
    pictureProblem.clear();
    if (!o.pictureArea.isEmpty() && pictureSize(o.pictureArea, o.picturePixelsPerMm, &pictureProblem))
        loading = std::make_shared<BurnRaster>(o.pictureArea, o.picturePixelsPerMm, o.beamWidth);
}

// With no load-time raster the caller gets a null image and pictureProblem, so an empty error
// means no picture was asked for.
QImage ToolpathPreview::loadedPicture(const QColor& colour, QString* error) const
{
    if (!loading) {
        if (error)
            *error = pictureProblem;
        return QImage();
    }
    return loading->image(colour);
}

bool ToolpathPreview::load(const QString& file, const Options& o, QString* error,
                           const GcodeScan::Progress& progress)
{
    // reset must come first, since it clears path.
    reset(o);
    path = file;
    // One pass feeds this object's step, the estimate and the sanity check together. path is kept
    // so a large job's pictures can read the file again.
    return GcodeScan::file(file, o.read, {this, &estimated, &checked}, error, progress);
}

void ToolpathPreview::loadText(const QByteArray& gcode, const Options& o)
{
    reset(o);
    // The text is kept so picture() can scan it again when the job turns out large.
    text = gcode;
    GcodeScan::text(gcode, o.read, {this, &estimated, &checked});
}

// Zero-length segments are not counted. The count goes on after the job turns large, so
// segmentCount reports the whole job.
void ToolpathPreview::addSegment(const QPointF& from, const QPointF& to, bool burns)
{
    if (from == to)
        return;
    ++segments;
    if (large)
        return;
    if (segments > options.segmentLimit) {
        // From here on the job is drawn through pictures; the memory goes back at once.
        large = true;
        burnLines = QVector<QLineF>();
        travelLines = QVector<QLineF>();
        return;
    }
    (burns ? burnLines : travelLines) << QLineF(from, to);
}

// Steps that do not move are ignored. Travel moves widen the travelled bounds with their end
// points and every chord point of an arc; burn bounds come from the estimate instead.
void ToolpathPreview::step(qint64 line, const GcodeStep& step)
{
    if (!step.moves())
        return;
    const bool burns = step.burns();
    // A temporary sink is built per step, drawing this burning step into the load-time raster as
    // well.
    if (burns && loading)
        RasterSink(*loading, options.arcTolerance).step(line, step);
    QPointF at(step.from.x, step.from.y);
    if (step.isArc()) {
        for (const QPointF& p : GcodeArc::points(step, options.arcTolerance)) {
            addSegment(at, p, burns);
            if (!burns)
                travelled.add(p.x(), p.y());
            at = p;
        }
    } else {
        addSegment(at, QPointF(step.to.x, step.to.y), burns);
    }
    if (!burns) {
        travelled.add(step.from.x, step.from.y);
        travelled.add(step.to.x, step.to.y);
    }
}

// Nothing is left to do at the end, since every result is kept per step.
void ToolpathPreview::finish(qint64) {}

// The size is checked first, so a refused area does no work. A large job is read again, from the
// file when loaded from a path and otherwise from the kept text; a small job draws its kept burn
// segments. A failed file scan returns a null image with the scan's reason.
QImage ToolpathPreview::picture(const QRectF& area, double pixelsPerMm, const QColor& colour,
                                double beamWidth, QString* error, const GcodeScan::Progress& progress) const
{
    if (!pictureSize(area, pixelsPerMm, error))
        return QImage();
    BurnRaster raster(area, pixelsPerMm, beamWidth);
    if (large) {
        RasterSink sink(raster, options.arcTolerance);
        if (!path.isEmpty()) {
            if (!GcodeScan::file(path, options.read, {&sink}, error, progress))
                return QImage();
        } else {
            GcodeScan::text(text, options.read, {&sink});
        }
    } else {
        for (const QLineF& l : burnLines)
            raster.add(l.x1(), l.y1(), l.x2(), l.y2());
    }
    QImage image = raster.image(colour);
    // A null image from the raster is reported as lack of memory.
    if (image.isNull() && error)
        *error = QCoreApplication::translate("ToolpathPreview", "Not enough memory for the picture.");
    return image;
}

// Each axis gets its own scale, 1 when the machine side is zero. Example: machine (10, 20, 100 ×
// 50) onto scene (0, 0, 200 × 100) gives sx = sy = 2; machine (10, 20) maps to scene (0, 100) and
// machine (110, 70) to (200, 0).
QTransform ToolpathPreview::machineToSceneFor(const QRectF& machineArea, const QRectF& sceneArea)
{
    const double sx = machineArea.width() > 0 ? sceneArea.width() / machineArea.width() : 1;
    const double sy = machineArea.height() > 0 ? sceneArea.height() / machineArea.height() : 1;
    // The machine's lowest Y goes to the scene rectangle's bottom edge.
    return QTransform(sx, 0, 0, -sy, sceneArea.left() - sx * machineArea.left(),
                      sceneArea.top() + sceneArea.height() + sy * machineArea.top());
}

// QTransform products apply the left factor first, so pixels go to machine mm and then to the
// scene. For an area (0, 0, 100 × 50) at 10 pixels per mm, pixel (0, 0) is machine (0, 50) and
// pixel (1000, 500) is machine (100, 0).
QTransform ToolpathPreview::pictureToScene(const QRectF& area, double pixelsPerMm,
                                           const QTransform& machineToScene)
{
    // Pixel (u, v) lies at machine (left + u / ppmm, top - v / ppmm).
    const QTransform pixelToMachine(1 / pixelsPerMm, 0, 0, -1 / pixelsPerMm, area.left(),
                                    area.top() + area.height());
    return pixelToMachine * machineToScene;
}

QVector<QLineF> ToolpathPreview::toScene(const QVector<QLineF>& segments, const QTransform& machineToScene)
{
    QVector<QLineF> out;
    out.reserve(segments.size());
    for (const QLineF& l : segments)
        out << machineToScene.map(l);
    return out;
}

// The area covers the burn bounds, plus the travel bounds only for a small job, since a large job
// keeps no travel lines to draw.
QImage ToolpathPreview::drawing(double pixelsPerMm, QString* error) const
{
    GcodeBounds all = burnBounds();
    if (!large)
        all.add(travelled);
    if (all.empty) {
        if (error)
            *error = QCoreApplication::translate("ToolpathPreview", "The file moves nothing.");
        return QImage();
    }
    // A margin of a few pixels, so that lines on the edge are whole.
    const double margin = 4 / pixelsPerMm;
    const QRectF area(all.minX - margin, all.minY - margin, all.width() + 2 * margin,
                      all.height() + 2 * margin);
    // A beam width of 0 draws the burns one pixel wide.
    QImage burned = picture(area, pixelsPerMm, burnColour, 0, error);
    if (burned.isNull())
        return QImage();
    QImage out(burned.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        if (error)
            *error = QCoreApplication::translate("ToolpathPreview", "Not enough memory for the picture.");
        return QImage();
    }
    out.fill(Qt::white);
    QPainter painter(&out);
    if (!large) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPen travel(travelColour, 0, Qt::DashLine); // cosmetic: one pixel at any scale
        painter.setPen(travel);
        // This is the inverse of the picture's pixel mapping, so travel lines land on the same
        // pixels as the burns.
        painter.setTransform(QTransform(pixelsPerMm, 0, 0, -pixelsPerMm, -area.left() * pixelsPerMm,
                                        (area.top() + area.height()) * pixelsPerMm));
        painter.drawLines(travelLines);
        painter.resetTransform();
    }
    // The burned picture goes on last and is transparent where nothing burns, so burns cover the
    // dashed travel lines.
    painter.drawImage(0, 0, burned);
    return out;
}
