#pragma once

#include "BurnResolution.h"
#include "Dithering.h"
#include "PhotoSettings.h"
#include "PictureAdjustments.h"

#include <QString>

// How one item's picture is prepared before it is burned or traced: the threshold level (the
// outline, black-and-white and cut routes, and the Threshold kind), the dithering kind of the
// grey route, the adjustments and the burn resolution. Drawings ignore it.
struct ItemPreparation
{
    int threshold = 127; // 0..255
    Dithering::Kind dither = Dithering::Kind::ErrorDiffusion;
    PictureAdjustments adjustments;
    double linesPerMm = BurnResolution::defaultLinesPerMm;

    bool operator==(const ItemPreparation& o) const;
    bool operator!=(const ItemPreparation& o) const { return !(*this == o); }

    // Empty when every value is in its range, else the first that is not, in words that follow
    // the item's name.
    QString problem() const;

    // The preparation the stored settings give a new item ("Slice.ini"); an unknown dithering
    // kind is the error diffusion.
    static ItemPreparation fromStored(const PhotoSettings& stored);
    // stored with this item's choices written over it, for the job that burns the item.
    PhotoSettings appliedTo(PhotoSettings stored) const;
};
