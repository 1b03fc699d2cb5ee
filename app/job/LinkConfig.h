#pragma once

#include "LinkSettings.h"

// Reads the machine link's settings from Config.ini (group "Zupeta"), for the window and the
// command-line tool: "firmware", "marlin_checksums", "grbl_rx_buffer", "reply_timeout", and the
// tool's off command of the chosen machine kind ("laser_off" or "cnc_off" by "mode").
namespace LinkConfig {

LinkSettings read();

} // namespace LinkConfig
