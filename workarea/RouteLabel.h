#pragma once

#include "GcodeJob.h"

#include <QList>
#include <QString>

// How the work area names an item's route to the user ("Grey"), beside RouteName's stored key.
namespace RouteLabel {

QString text(GcodeJob::Route route);
// Every route in the order the settings panel offers them.
QList<GcodeJob::Route> routes();

} // namespace RouteLabel
