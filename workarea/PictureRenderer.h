#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QRectF>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Makes pictures on a worker thread, one at a time, so that the window never waits for one. A
// request replaces any not yet begun and tells the one being made to stop; a picture finished
// after a later request is dropped. At most one picture is made at any time, whatever the pace
// of the requests.
class PictureRenderer : public QObject
{
    Q_OBJECT

public:
    // Runs on a worker thread, so it must own everything it reads. Returns soon, with any
    // picture, once stillWanted() turns false.
    using Source = std::function<QImage(const QRectF& area, double pixelsPerUnit,
                                        const std::function<bool()>& stillWanted)>;

    explicit PictureRenderer(Source source, QObject* parent = nullptr);
    // Tells the picture being made to stop, without waiting for it: it reads only what the
    // source owns.
    ~PictureRenderer() override;

    void request(const QRectF& area, double pixelsPerUnit);
    // A picture is being made or waits to be.
    bool busy() const { return making || next; }

signals:
    // The picture of the latest request; null when the source could not make it.
    void rendered(const QImage& picture, double pixelsPerUnit);

private:
    struct Request
    {
        QRectF area;
        double pixelsPerUnit = 0;
        int generation = 0;
    };

    void begin(const Request& request);
    void ended();

    Source source;
    // The generation whose picture is still wanted; read by the worker.
    std::shared_ptr<std::atomic<int>> wanted = std::make_shared<std::atomic<int>>(0);
    int lastGeneration = 0;
    std::optional<Request> making; // the one on the worker
    std::optional<Request> next;   // asked for while another was being made
    QFutureWatcher<QImage> watcher;
};
