/*
 * Reads a print file into a ToolpathPreview and puts one JobPreviewItem for it into the work
 * scene. load must come before place. place first removes any item already shown, so the scene
 * holds at most one preview, and clear takes it off again. Small jobs are drawn from their burn
 * and travel segments mapped into scene coordinates. Large ones are drawn as a picture of the
 * burned area, painted on demand.
 */
#include "JobPreviewer.h"

#include "JobPreviewItem.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QGraphicsScene>

JobPreviewer::JobPreviewer(QGraphicsScene* workScene) : scene(workScene) {}

JobPreviewer::~JobPreviewer() = default; // the scene deletes a shown item

QTransform JobPreviewer::machineToScene(double bedHeight)
{
    // Flips Y and shifts it by the bed height: on a 300 mm bed, machine (10, 0) lands at (10, 300)
    // and (10, 300) at (10, 0).
    return QTransform(1, 0, 0, -1, 0, bedHeight);
}

bool JobPreviewer::load(const QString& printFile, const GcodeReadSettings& read,
                        const GcodePlanner::Settings& planner, QString* error, WorkProgress* progress)
{
    ToolpathPreview::Options options;
    options.read = read;
    options.planner = planner;
    WorkProgress::begin(progress, QCoreApplication::translate("JobPreviewer", "Reading the G-code"));
    return preview.load(printFile, options, error, [progress](qint64 done, qint64 total) {
        // A total of zero reports 0 instead of dividing; returning false asks the reader to stop.
        WorkProgress::report(progress, total > 0 ? double(done) / double(total) : 0.0);
        return !WorkProgress::cancelled(progress);
    });
}

void JobPreviewer::place(double bedHeight)
{
    clear();
    const QTransform toScene = machineToScene(bedHeight);
    item = new JobPreviewItem;
    if (!preview.isLarge()) {
        item->setMoves(ToolpathPreview::toScene(preview.burnSegments(), toScene),
                       ToolpathPreview::toScene(preview.travelSegments(), toScene));
    } else if (!preview.burnBounds().empty) {
        const QRectF machineArea = preview.burnBounds().rect();
        // The pictures are made on a worker thread from a copy of the job as read now (a large
        // job keeps no moves, so the copy is small): the next Preview reads into this one.
        const auto job = std::make_shared<const ToolpathPreview>(preview);
        item->setPicture(
            toScene.mapRect(machineArea), [job, machineArea](const QRectF&, double pixelsPerUnit,
                                                             const std::function<bool()>& stillWanted) {
                QString ignored;
                return job->picture(machineArea, pixelsPerUnit, ToolpathPreview::burnColour, 0, &ignored,
                                    [&stillWanted](qint64, qint64) { return stillWanted(); });
            });
    }
    scene->addItem(item);
}

void JobPreviewer::clear()
{
    if (!item)
        return;
    scene->removeItem(item);
    // removeItem hands ownership back from the scene, so the item is deleted here.
    delete item;
    item = nullptr;
}

bool JobPreviewer::isShown() const
{
    return item != nullptr;
}

QString JobPreviewer::summary() const
{
    return preview.estimate().summary();
}
