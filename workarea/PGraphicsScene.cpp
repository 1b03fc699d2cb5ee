/*
 * The bed scene loads SVG and JPEG files as placed items. It tells placed items from all others by
 * two user type numbers, and only those are cleared, deleted or read for their position. Each
 * placed item's SigPosTag is forwarded as SigRect through SlotGetRect. The bed size is drawn as a
 * tinted dashed rectangle behind everything. The Delete key only raises deleteRequested.
 */
#include "PGraphicsScene.h"

#include "ItemResize.h"
#include "PixmapItem.h"
#include "SvgImport.h"
#include "SvgItem.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

namespace {

// The item keeps its position and aspect ratio; one without width has none to scale from.
template <typename PlacedItem> void scaleToWidth(PlacedItem* item, double width)
{
    // A width of 0 returns early, which also keeps the division below from being by zero.
    const QRectF current = item->itemRect();
    if (current.width() == 0)
        return;
    // Example: 200 × 100 scaled to width 50 gives f 0.25 and 50 × 25, with its top-left at the
    // item's scene position.
    const double f = width / current.width();
    item->ResetRect(QRectF(item->scenePos(), QSizeF(current.width() * f, current.height() * f)));
    // The size fields show what the item now is, so the next typed size scales from it.
    emit item->SigPosTag(item->itemRect());
}

bool isPlaced(const QGraphicsItem* item)
{
    // Any other item, such as the bed's own, is left alone by clearing, deleting, the placed-item
    // queries and the position read.
    return item->type() == ItemResize::PixmapItemType || item->type() == ItemResize::SvgItemType;
}

} // namespace

PGraphicsScene::PGraphicsScene(QObject* parent) : QGraphicsScene(parent) {}

void PGraphicsScene::SlotGetRect(QRectF rect)
{
    emit SigRect(rect);
}

void PGraphicsScene::AddFile(const QString& path)
{
    // The suffix is compared case-sensitively; any other suffix, including "JPG" or "png", adds
    // nothing.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("svg"))
        addSvg(path);
    else if (suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpg"))
        addPicture(path);
}

void PGraphicsScene::addSvg(const QString& path)
{
    const SvgImport import = SvgImport::fromText(SvgImport::readText(path));
    qDebug() << "start:" << import.editedText;

    // The edited text is written as Latin-1 to tmp.svg in the working directory, replacing it on
    // each import. If the file cannot be opened, the write is skipped and the import goes on.
    const QByteArray edited = import.editedText.toLatin1();
    QFile copy(QStringLiteral("tmp.svg"));
    if (copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        copy.write(edited);

    auto* renderer = new QSvgRenderer(edited);
    // A document that does not render has no size at all (not even the renderer's -1 x -1).
    const QSize size = renderer->isValid() ? renderer->defaultSize().expandedTo(QSize(0, 0)) : QSize(0, 0);
    qDebug() << tr("the default size is: w=%1, h=%2").arg(size.width()).arg(size.height());

    auto* item = new SvgItem(nullptr);
    // The item is first sized in the renderer's units. When the import gives a nonzero width, the
    // item is resized to the width and height in mm, which then win.
    item->ResetRect(QRectF(0, 0, size.width(), size.height()));
    item->adoptRenderer(renderer);
    addItem(item);
    if (import.widthMm != 0) {
        qDebug() << "width is :" << import.widthMm;
        qDebug() << "height is :" << import.heightMm;
        item->ResetRect(QRectF(0, 0, import.widthMm, import.heightMm));
    }
    connect(item, &SvgItem::SigPosTag, this, &PGraphicsScene::SlotGetRect);
}

void PGraphicsScene::addPicture(const QString& path)
{
    auto* item = new PixmapItem(nullptr);
    item->setFileName(path);
    // The rectangle takes the pixmap's pixel size, placed at the origin.
    item->setItemRect(QRectF(0, 0, item->pixmap().width(), item->pixmap().height()));
    addItem(item);
    connect(item, &PixmapItem::SigPosTag, this, &PGraphicsScene::SlotGetRect);
}

void PGraphicsScene::ClearItems()
{
    // The items are collected before deleting. Each is removed from the scene before it is
    // deleted.
    const QList<QGraphicsItem*> all = items(Qt::DescendingOrder);
    qDebug() << tr("the item size is:%1 ").arg(all.size());
    for (QGraphicsItem* item : all) {
        if (isPlaced(item)) {
            removeItem(item);
            delete item;
        }
    }
    qDebug() << tr("after delete the item size is:%1 ").arg(items().size());
}

bool PGraphicsScene::hasPlacedItems() const
{
    const QList<QGraphicsItem*> all = items();
    return std::any_of(all.begin(), all.end(), isPlaced);
}

QList<QGraphicsItem*> PGraphicsScene::placedItems() const
{
    QList<QGraphicsItem*> placed = items();
    // Erase-remove keeps the order of items(), so the result stays topmost first.
    placed.erase(std::remove_if(placed.begin(), placed.end(), [](const QGraphicsItem* i) { return !isPlaced(i); }),
                 placed.end());
    return placed;
}

void PGraphicsScene::DeleteSelected()
{
    // selectedItems returns a copy, so deleting inside the loop does not disturb the iteration.
    for (QGraphicsItem* item : selectedItems()) {
        if (!isPlaced(item))
            continue;
        removeItem(item);
        delete item;
    }
}

void PGraphicsScene::ScaleSelected(double width)
{
    for (QGraphicsItem* item : selectedItems()) {
        // The casts go by each item's type(), so selected items of other kinds are not scaled.
        if (auto* svg = qgraphicsitem_cast<SvgItem*>(item))
            scaleToWidth(svg, width);
        else if (auto* picture = qgraphicsitem_cast<PixmapItem*>(item))
            scaleToWidth(picture, width);
    }
    // A null rectangle repaints the whole scene.
    update(QRectF());
}

QPointF PGraphicsScene::SelectedPos() const
{
    // With several placed items selected, the last one in selectedItems' order wins; with none,
    // the result is (0, 0).
    QPointF pos(0, 0);
    for (const QGraphicsItem* item : selectedItems())
        if (isPlaced(item))
            pos = item->scenePos();
    return pos;
}

void PGraphicsScene::keyPressEvent(QKeyEvent* event)
{
    // Key events stop here: the items never receive them.
    if (event->key() == Qt::Key_Delete)
        emit deleteRequested();
}

void PGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mousePressEvent(event);
}

void PGraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mouseMoveEvent(event);
}

void PGraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mouseReleaseEvent(event);
}

void PGraphicsScene::setBedSize(const QSizeF& size)
{
    bed = size;
    update();
}

void PGraphicsScene::drawBackground(QPainter* painter, const QRectF&)
{
    // isEmpty is true when either side is 0 or less, so an unset bed draws nothing. The cosmetic
    // pen of width 0 stays one pixel wide at any zoom.
    if (!bed.isEmpty()) {
        QPen edge(QColor(0, 120, 215), 0, Qt::DashLine);
        edge.setCosmetic(true);
        // Saving and restoring keeps this pen and brush from reaching later painting.
        painter->save();
        painter->setPen(edge);
        painter->setBrush(QColor(0, 120, 215, 12));
        painter->drawRect(QRectF(QPointF(0, 0), bed));
        painter->restore();
    }
    if (painter->paintEngine()->type() != QPaintEngine::OpenGL2)
        QMessageLogger().warning(
            "OpenGLScene: drawBackground needs a QGLWidget to be set as viewport on the graphics view");
}
