/*
 * Works out the pixel size a picture is burned at from its width in mm and its lines per mm. The
 * inputs are checked in a fixed order, and the first error stops the work. Capping lines per mm
 * only sets notice, so a result can carry both a notice and a later error.
 */
#include "BurnResolution.h"

#include <QCoreApplication>

#include <cmath>

BurnResolution BurnResolution::forJob(QSize pictureSize, double widthMm, double linesPerMm)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("BurnResolution", text); };
    BurnResolution r;
    // The isfinite test also rejects NaN. NaN fails every comparison and would get past linesPerMm
    // <= 0 on its own.
    if (!std::isfinite(linesPerMm) || linesPerMm <= 0) {
        r.error = tr("Lines per mm must be above 0, not %1.").arg(linesPerMm);
        return r;
    }
    r.linesPerMm = linesPerMm;
    if (linesPerMm > maxLinesPerMm) {
        r.linesPerMm = maxLinesPerMm;
        r.notice = tr("%1 lines per mm is finer than any beam burns; %2 are used.")
                       .arg(linesPerMm)
                       .arg(maxLinesPerMm);
    }
    if (pictureSize.isEmpty()) {
        r.error = tr("The picture is empty.");
        return r;
    }
    if (!std::isfinite(widthMm) || widthMm <= 0) {
        r.error = tr("The width must be above 0 mm, not %1.").arg(widthMm);
        return r;
    }
    const double across = widthMm * r.linesPerMm;
    // Down keeps the picture's aspect ratio. For example, a 200 x 100 picture that is 50 mm wide
    // at 10 lines per mm gives 500 across and 250 down.
    const double down = across * pictureSize.height() / pictureSize.width();
    if (across > maxSide || down > maxSide) {
        r.error = tr("%1 mm at %2 lines per mm makes a picture of %3 x %4 pixels, too large to burn.")
                      .arg(widthMm)
                      .arg(r.linesPerMm)
                      .arg(std::round(across))
                      .arg(std::round(down));
        return r;
    }
    const int w = int(std::lround(across));
    if (w < 1) {
        r.error = tr("At %1 mm wide and %2 lines per mm the picture is less than one pixel wide; "
                     "make it wider.")
                      .arg(widthMm)
                      .arg(r.linesPerMm);
        return r;
    }
    // A thin picture keeps at least one line.
    r.size = QSize(w, std::max(1, int(std::lround(down))));
    return r;
}
