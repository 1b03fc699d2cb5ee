#include "OverscanLimits.h"

#include "GcodeNumber.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

OverscanLimits::OverscanLimits(double overscan, double bedWidth)
    : runOn(std::isfinite(overscan) && overscan > 0 ? overscan : 0.0),
      width(std::isfinite(bedWidth) && bedWidth > 0 ? bedWidth : 0.0)
{
}

double OverscanLimits::limited(double burnEdge, double wanted)
{
    // A burned part beyond the bed is the bed check's to report; its run-on just never adds to it.
    const double at = std::clamp(wanted, std::min(0.0, burnEdge), std::max(width, burnEdge));
    cut = std::max(cut, std::fabs(wanted - at));
    return at;
}

QString OverscanLimits::notice() const
{
    // Below a thousandth of a millimetre the cut is the rounding of the written numbers.
    if (cut < 0.001)
        return QString();
    return QCoreApplication::translate("OverscanLimits",
                                       "The overscan was shortened by up to %1 mm where lines reach the edge "
                                       "of the bed (X 0 to %2 mm).")
        .arg(GcodeNumber::string(cut, 3), GcodeNumber::string(width, 3));
}
