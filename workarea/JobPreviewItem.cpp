#include "JobPreviewItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace {

const QColor burnColour(200, 30, 30);
const QColor travelColour(40, 90, 200);

QPainterPath pathOf(const QVector<QLineF>& lines)
{
    QPainterPath path;
    QPointF last(qQNaN(), qQNaN());
    for (const QLineF& line : lines) {
        if (line.p1() != last)
            path.moveTo(line.p1());
        path.lineTo(line.p2());
        last = line.p2();
    }
    return path;
}

} // namespace

JobPreviewItem::JobPreviewItem()
{
    setZValue(1000); // over every placed item
    setAcceptedMouseButtons(Qt::NoButton);
    setFlag(ItemIsSelectable, false);
}

JobPreviewItem::~JobPreviewItem() = default; // a picture still being made is told to stop

bool JobPreviewItem::rendering() const
{
    return renderer && renderer->busy();
}

void JobPreviewItem::setMoves(const QVector<QLineF>& burn, const QVector<QLineF>& travel)
{
    prepareGeometryChange();
    burnPath = pathOf(burn);
    travelPath = pathOf(travel);
    bounds = burnPath.boundingRect().united(travelPath.boundingRect());
    renderer.reset();
    picture = QImage();
    madeAt = askedAt = 0;
}

void JobPreviewItem::setPicture(const QRectF& area, PictureSource pictures)
{
    prepareGeometryChange();
    burnPath = travelPath = QPainterPath();
    bounds = area;
    renderer = std::make_unique<PictureRenderer>(std::move(pictures));
    QObject::connect(renderer.get(), &PictureRenderer::rendered, renderer.get(),
                     [this](const QImage& made, double scale) { showPicture(made, scale); });
    picture = QImage();
    madeAt = askedAt = 0;
}

void JobPreviewItem::showPicture(const QImage& made, double scale)
{
    picture = made;
    madeAt = scale;
    update();
}

QRectF JobPreviewItem::boundingRect() const
{
    // Room for the cosmetic pens at the edges.
    return bounds.adjusted(-1, -1, 1, 1);
}

double JobPreviewItem::scaleFor(double viewScale) const
{
    const double area = std::max(bounds.width(), 1e-6) * std::max(bounds.height(), 1e-6);
    const double largest = std::sqrt(largestPicturePixels / area);
    return std::max(1e-3, std::min(viewScale, largest));
}

void JobPreviewItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (renderer) {
        const double wanted =
            scaleFor(QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform()));
        // A picture within a factor of 1.5 of the view's scale looks the same; making a new one
        // reads the whole job again. Compared with the one asked for last, so that paints while
        // it is being made do not start it over.
        if (askedAt == 0 || wanted > askedAt * 1.5 || wanted < askedAt / 1.5) {
            askedAt = wanted;
            renderer->request(bounds, wanted);
        }
        if (!picture.isNull())
            painter->drawImage(bounds, picture);
        return;
    }
    Q_UNUSED(option);
    QPen travel(travelColour, 0, Qt::DashLine);
    travel.setCosmetic(true);
    painter->setPen(travel);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(travelPath);
    QPen burn(burnColour, 1.5);
    burn.setCosmetic(true);
    painter->setPen(burn);
    painter->drawPath(burnPath);
}
