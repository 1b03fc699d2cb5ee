#include "LinkConfig.h"

#include "IniSettings.h"

#include <cmath>

namespace LinkConfig {

LinkSettings read()
{
    LinkSettings settings;
    Firmware firmware = Firmware::Auto;
    if (LinkSettings::parseFirmware(IniSettings::configText(QStringLiteral("firmware")), &firmware))
        settings.firmware = firmware;

    const QString checksums = IniSettings::configText(QStringLiteral("marlin_checksums")).trimmed().toLower();
    settings.marlinChecksums = !(checksums == QLatin1String("0") || checksums == QLatin1String("false") ||
                                 checksums == QLatin1String("off") || checksums == QLatin1String("no"));

    bool ok = false;
    const int buffer = IniSettings::configText(QStringLiteral("grbl_rx_buffer")).toInt(&ok);
    if (ok && buffer > 0 && buffer <= 65536)
        settings.grblRxBuffer = buffer;

    const double timeout = IniSettings::configText(QStringLiteral("reply_timeout")).toDouble(&ok);
    if (ok && std::isfinite(timeout) && LinkSettings::validTimeout(timeout))
        settings.replyTimeoutS = timeout;

    const bool cnc = IniSettings::configText(QStringLiteral("mode")) == QLatin1String("cnc");
    const QString off =
        IniSettings::configText(cnc ? QStringLiteral("cnc_off") : QStringLiteral("laser_off"));
    if (!off.trimmed().isEmpty())
        settings.toolOff = off.trimmed();
    return settings;
}

} // namespace LinkConfig
