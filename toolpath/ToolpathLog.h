#pragma once

#include <QLoggingCategory>

// Diagnostics of the toolpath generators ("quorvex.toolpath"): what they found and did, for a
// developer who asks for them (QT_LOGGING_RULES="quorvex.toolpath.debug=true"). Off by default,
// so neither the window nor the command-line tool prints them.
Q_DECLARE_LOGGING_CATEGORY(lcToolpath)
