/*
 * Runs picture requests one at a time on a worker thread. Each request raises a generation number
 * and stores it in a shared atomic, and the worker's stillWanted callback compares its own
 * generation with it. When the watcher finishes, ended starts any queued request and emits the
 * result only if its generation is still the latest.
 */
#include "PictureRenderer.h"

#include <QtConcurrent>

PictureRenderer::PictureRenderer(Source pictures, QObject* parent)
    : QObject(parent), source(std::move(pictures))
{
    connect(&watcher, &QFutureWatcherBase::finished, this, &PictureRenderer::ended);
}

PictureRenderer::~PictureRenderer()
{
    // No request ever gets generation -1, so a source still running sees stillWanted turn false.
    // The shared_ptr the worker holds keeps the counter alive after the renderer is gone.
    wanted->store(-1);
}

void PictureRenderer::request(const QRectF& area, double pixelsPerUnit)
{
    const Request asked{area, pixelsPerUnit, ++lastGeneration};
    wanted->store(asked.generation);
    if (making)
        next = asked; // the one being made sees it is no longer wanted and ends soon
    else
        begin(asked);
}

void PictureRenderer::begin(const Request& asked)
{
    making = asked;
    const std::shared_ptr<std::atomic<int>> latest = wanted;
    watcher.setFuture(QtConcurrent::run([pictures = source, asked, latest] {
        const int generation = asked.generation;
        return pictures(asked.area, asked.pixelsPerUnit,
                        [latest, generation] { return latest->load() == generation; });
    }));
}

void PictureRenderer::ended()
{
    const QImage picture = watcher.result();
    const Request made = *making;
    making.reset();
    if (next) {
        const Request following = *next;
        next.reset();
        // The next request starts before the emit, so a slot that calls request from rendered
        // finds making set and queues its request.
        begin(following);
    }
    if (made.generation == wanted->load())
        emit rendered(picture, made.pixelsPerUnit);
}
