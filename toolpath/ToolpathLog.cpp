/*
 * Defines the toolpath logging category, whose debug messages stay off unless a logging rule
 * enables them.
 */
#include "ToolpathLog.h"

Q_LOGGING_CATEGORY(lcToolpath, "quorvex.toolpath", QtInfoMsg)
