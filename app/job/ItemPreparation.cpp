/*
 * Validates one item's picture preparation, seeds it from the stored photo settings, and writes it
 * back over them for the burn. fromStored clamps or replaces each value that problem checks, so a
 * stored value out of range never reaches an item as it was stored.
 */
#include "ItemPreparation.h"

#include <QCoreApplication>

#include <cmath>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemPreparation", text);
}

} // namespace

bool ItemPreparation::operator==(const ItemPreparation& o) const
{
    // The adjustments are compared field by field on brightness, contrast, gamma and invert only.
    const PictureAdjustments &a = adjustments, &b = o.adjustments;
    return threshold == o.threshold && dither == o.dither && linesPerMm == o.linesPerMm &&
           a.brightness == b.brightness && a.contrast == b.contrast && a.gamma == b.gamma && a.invert == b.invert;
}

QString ItemPreparation::problem() const
{
    if (threshold < 0 || threshold > 255)
        return tr("the threshold must be from 0 to 255, not %1").arg(threshold);
    if (!Dithering::kinds().contains(dither))
        return tr("the dithering kind is unknown");
    // isfinite comes first because NaN fails both comparisons that follow and would otherwise
    // pass.
    if (!std::isfinite(linesPerMm) || linesPerMm <= 0 || linesPerMm > BurnResolution::maxLinesPerMm)
        return tr("the lines per mm must be above 0 and at most %1, not %2")
            .arg(BurnResolution::maxLinesPerMm)
            .arg(linesPerMm, 0, 'g', 6);
    // The adjustments' own sentence, as words that follow the item's name.
    QString adjustment = adjustments.problem();
    // When the adjustments have no problem the string is empty and so is the result. Otherwise the
    // full stop is dropped and the first letter is lowered, so the sentence can follow the item's
    // name.
    if (adjustment.endsWith(QLatin1Char('.')))
        adjustment.chop(1);
    return adjustment.left(1).toLower() + adjustment.mid(1);
}

ItemPreparation ItemPreparation::fromStored(const PhotoSettings& stored)
{
    ItemPreparation p;
    p.threshold = qBound(0, stored.threshold, 255);
    if (!Dithering::fromKey(stored.dither, &p.dither))
        p.dither = Dithering::Kind::ErrorDiffusion;
    p.adjustments.brightness = stored.brightness;
    p.adjustments.contrast = stored.contrast;
    p.adjustments.gamma = stored.gamma;
    p.adjustments.invert = stored.invert;
    p.adjustments = p.adjustments.clamped();
    // A non-finite or non-positive stored value keeps the default; a larger one is capped at
    // maxLinesPerMm.
    if (std::isfinite(stored.linesPerMm) && stored.linesPerMm > 0)
        p.linesPerMm = std::min(stored.linesPerMm, BurnResolution::maxLinesPerMm);
    return p;
}

PhotoSettings ItemPreparation::appliedTo(PhotoSettings stored) const
{
    // Every field of stored that the item does not hold is kept as it was.
    stored.threshold = threshold;
    stored.dither = Dithering::key(dither);
    stored.brightness = adjustments.brightness;
    stored.contrast = adjustments.contrast;
    stored.gamma = adjustments.gamma;
    stored.invert = adjustments.invert;
    stored.linesPerMm = linesPerMm;
    return stored;
}
