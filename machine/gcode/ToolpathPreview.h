#pragma once

#include "GcodeBounds.h"
#include "GcodeEstimate.h"
#include "GcodeSanity.h"
#include "GcodeScan.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QTransform>
#include <QVector>

#include <memory>

class BurnRaster;

// What a G-code file will do on the bed, for the window's preview and the tool's picture: in one
// reading pass its burning and travel moves in machine millimetres (Y up), its estimate and its
// sanity finding. A job of many moves (a raster burn of millions) keeps no moves at all; it is
// drawn through a picture of its burned area, made for the part of the bed and the zoom the view
// shows, by reading the file again.
//
// Machine areas are QRectF in mm with x() the lowest X and y() the lowest Y.
class ToolpathPreview : public GcodeStepSink
{
public:
    struct Options
    {
        GcodeReadSettings read;
        GcodePlanner::Settings planner;
        // Beyond this many segments the moves are not kept.
        qint64 segmentLimit = 200000;
        // Arcs are drawn as chords straying no more than this from them, mm.
        double arcTolerance = 0.02;
        // The picture made while the file is read, for the part of the bed the view shows
        // (none when the area is empty): a large job is then ready without a second reading.
        QRectF pictureArea;
        double picturePixelsPerMm = 10;
        double beamWidth = 0;
    };

    // Pictures are refused beyond this many pixels (a mistaken zoom would take gigabytes).
    static constexpr qint64 largestPicture = 64'000'000;

    // Reads a file. Returns false with a reason naming the file when it cannot be read, or when
    // progress asked to stop (the reason then empty).
    bool load(const QString& path, const Options& options, QString* error,
              const GcodeScan::Progress& progress = GcodeScan::Progress());
    void loadText(const QByteArray& gcode, const Options& options);

    // True when the moves were too many to keep: draw with picture().
    bool isLarge() const { return large; }
    qint64 segmentCount() const { return segments; }
    // Kept only when !isLarge(); arcs come as their chords.
    const QVector<QLineF>& burnSegments() const { return burnLines; }
    const QVector<QLineF>& travelSegments() const { return travelLines; }

    GcodeBounds burnBounds() const { return estimated.burnBounds(); }
    GcodeBounds travelBounds() const { return travelled; }
    const GcodeEstimate& estimate() const { return estimated; }
    GcodeSanity::Finding sanity() const { return checked.finding(); }

    // The burned pixels of `area` at pixelsPerMm in colour, the rest transparent; the top row is
    // the area's highest Y. beamWidth (mm) thickens the lines, 0 draws them one pixel wide. For a
    // large job this reads the file again; a null picture with a reason when that fails or the
    // picture would be too large.
    QImage picture(const QRectF& area, double pixelsPerMm, const QColor& colour, double beamWidth,
                   QString* error, const GcodeScan::Progress& progress = GcodeScan::Progress()) const;

    // The picture of options.pictureArea made while loading; null when none was asked for or
    // it would be too large (error then says why).
    QImage loadedPicture(const QColor& colour, QString* error) const;

    // The mapping that lays a machine rectangle (mm, Y up) onto a scene rectangle (Y down):
    // the job's burned area onto the placed item's scene rectangle, for example.
    static QTransform machineToSceneFor(const QRectF& machineArea, const QRectF& sceneArea);

    // A picture's placement in the scene: maps its pixels to scene coordinates, given how machine
    // mm map to the scene (for a QGraphicsPixmapItem::setTransform).
    static QTransform pictureToScene(const QRectF& area, double pixelsPerMm,
                                     const QTransform& machineToScene);
    // Segments in scene coordinates, for drawing a small job as items.
    static QVector<QLineF> toScene(const QVector<QLineF>& segments, const QTransform& machineToScene);

    // The whole job on white for the tool's PNG: burns in burnColour, travel as thin dashed
    // lines (small jobs only). Covers the burned and travelled area.
    QImage drawing(double pixelsPerMm, QString* error) const;

    void step(qint64 line, const GcodeStep& step) override;
    void finish(qint64 lines) override;

    static inline const QColor burnColour = QColor(200, 30, 30);
    static inline const QColor travelColour = QColor(40, 90, 200);

private:
    void reset(const Options& options);
    void addSegment(const QPointF& from, const QPointF& to, bool burns);

    Options options;
    QString path; // read again for the pictures of a large job
    QByteArray text;
    bool large = false;
    qint64 segments = 0;
    QVector<QLineF> burnLines, travelLines;
    GcodeBounds travelled;
    GcodeEstimate estimated;
    GcodeSanity checked;
    std::shared_ptr<BurnRaster> loading; // the picture made while reading; shared by copies
    QString pictureProblem;
};
