#pragma once

#include <QGraphicsScene>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The machine bed: holds the placed items, relays their rectangles, and offers placing,
// clearing, scaling and reading the position of the selected item.
class PGraphicsScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit PGraphicsScene(QObject* parent = nullptr);

    void AddFile(const QString& path);
    void ClearItems();
    void ScaleSelected(double width);
    QPointF SelectedPos() const;
    // Removes the selected pictures placed by AddFile; the bed's own items are the window's.
    void DeleteSelected();
    bool hasPlacedItems() const;
    // The pictures placed by AddFile, topmost first; not the bed's own items.
    QList<QGraphicsItem*> placedItems() const;
    // The machine's reach, drawn as the bed's limits from the scene's origin.
    void setBedSize(const QSizeF& size);
    QSizeF bedSize() const { return bed; }

signals:
    void SigRect(QRectF rect);
    // The Delete key: the window removes what is selected.
    void deleteRequested();

public slots:
    void SlotGetRect(QRectF rect);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    void addSvg(const QString& path);
    void addPicture(const QString& path);

    QSizeF bed;
};
