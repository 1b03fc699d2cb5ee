#pragma once

#include "BedCheck.h"
#include "GcodeInterpreter.h"
#include "ToolpathPreview.h"

#include <QRectF>
#include <QString>

#include <memory>

class JobPreviewItem;
class QGraphicsScene;
class WorkProgress;

// Reads a made print file back and lays what it will do over the placed item on the bed, so
// the user sees the toolpath before burning; keeps the job's estimate and extent for the
// summary, the bed check and the frame.
class JobPreviewer
{
public:
    explicit JobPreviewer(QGraphicsScene* scene);
    ~JobPreviewer();

    // Reads printFile; safe on a working thread while no preview is shown. Returns false with a
    // reason naming the file when it cannot be read, or (reason empty) when progress stopped it.
    bool load(const QString& printFile, const GcodeReadSettings& read, const GcodePlanner::Settings& planner,
              QString* error, WorkProgress* progress = nullptr);
    // Lays the loaded job on a bed of bedHeight mm: the machine's Y 0 is its bottom edge.
    void place(double bedHeight);
    // Takes the preview off the bed; the job changed.
    void clear();
    bool isShown() const;

    const ToolpathPreview& job() const { return preview; }
    // "Estimated time … · burn … · travel … · burned area …".
    QString summary() const;

    // Machine millimetres (Y up from the bed's bottom edge) to the work area's (y down from its
    // top edge) on a bed of bedHeight mm.
    static QTransform machineToScene(double bedHeight);

private:
    QGraphicsScene* scene = nullptr;
    JobPreviewItem* item = nullptr; // owned by the scene while shown
    ToolpathPreview preview;
};
