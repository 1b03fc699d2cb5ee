#pragma once

#include "LinkSettings.h"

// Reads the machine link's settings from Config.ini (group "Zupeta"), for the window and the
// command-line tool: "marlin_checksums", "grbl_rx_buffer", "reply_timeout", and the machine
// profile (the firmware choice, the tool's commands, how a job ends).
namespace LinkConfig {

// A machine setting that is present and wrong leaves error naming it; the link then carries
// the default profile.
LinkSettings read(QString* error = nullptr);

} // namespace LinkConfig
