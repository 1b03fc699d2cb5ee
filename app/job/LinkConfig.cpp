/*
 * Fills LinkSettings from the current directory's config: first the machine profile through
 * MachineConfig, then three link values, each keeping its default when it is absent or out of
 * range.
 */
#include "LinkConfig.h"

#include "IniSettings.h"
#include "MachineConfig.h"

#include <QDir>

#include <cmath>

namespace LinkConfig {

LinkSettings read(QString* error)
{
    LinkSettings settings;
    settings.machine = MachineConfig::read(QDir::current(), error);

    const QString checksums = IniSettings::configText(QStringLiteral("marlin_checksums")).trimmed().toLower();
    // Checksums stay on unless the value is "0", "false", "off" or "no", in any case and with
    // spaces trimmed; a missing or empty value leaves them on.
    settings.marlinChecksums = !(checksums == QLatin1String("0") || checksums == QLatin1String("false") ||
                                 checksums == QLatin1String("off") || checksums == QLatin1String("no"));

    bool ok = false;
    const int buffer = IniSettings::configText(QStringLiteral("grbl_rx_buffer")).toInt(&ok);
    // Only a buffer from 1 to 65536 bytes replaces the default.
    if (ok && buffer > 0 && buffer <= 65536)
        settings.grblRxBuffer = buffer;

    const double timeout = IniSettings::configText(QStringLiteral("reply_timeout")).toDouble(&ok);
    if (ok && std::isfinite(timeout) && LinkSettings::validTimeout(timeout))
        settings.replyTimeoutS = timeout;

    return settings;
}

} // namespace LinkConfig
