#pragma once

#include "GreyPlane.h"

#include <QString>
#include <QStringList>

// The ways a grey picture becomes black and white. Each works on one grey plane in place and
// leaves every pixel 0 (burn) or 255 (leave), except the error diffusion the program has
// always offered, which keeps its grey margins.
namespace Dithering {

enum class Kind
{
    Threshold,      // black at or below the threshold level
    ErrorDiffusion, // the long-standing six-eighths diffusion of the Grayscale style
    FloydSteinberg,
    Atkinson,
    JarvisJudiceNinke,
    Stucki,
    Burkes,
    Sierra,
    Ordered8x8 // Bayer matrix
};

// Every kind in the order the editor lists them.
QList<Kind> kinds();

// The stable name stored in settings and given on the command line ("floyd-steinberg").
QString key(Kind kind);
// The text the editor shows ("Floyd-Steinberg").
QString label(Kind kind);
// The kind for a stored or typed name; false when there is none.
bool fromKey(const QString& name, Kind* kind);

// Dithers plane in place. threshold (0..255) is used by Threshold only.
void apply(GreyPlane& plane, Kind kind, int threshold = 127);

} // namespace Dithering
