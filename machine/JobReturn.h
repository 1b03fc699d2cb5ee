#pragma once

#include "JobTrail.h"
#include "MachineProfile.h"

#include <QStringList>

// The commands that bring the head back to where a job goes on, with the tool off, and set the
// job's modal state again before its next line: millimetres and absolute coordinates for the way
// there (a spindle lifts to its travel height first and goes down again at the end), then the
// job's feed, motion mode, units and distance mode, and last the tool as it was, power included.
// Every line is one the profile's firmware takes.
namespace JobReturn {

QStringList commands(const JobContinuation& at, const MachineProfile& profile);

} // namespace JobReturn
