#pragma once

#include "GcodeJob.h"

#include <QString>
#include <QStringList>

// The stable names of the routes, as projects store them and the tool takes them: "outline",
// "grey", "bw" (black and white), "power" and "cnc".
namespace RouteName {

QString key(GcodeJob::Route route);
// The route a name stands for; false when there is none.
bool fromKey(const QString& name, GcodeJob::Route* route);
QStringList keys();

} // namespace RouteName
