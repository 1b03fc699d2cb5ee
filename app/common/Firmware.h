#pragma once

#include <QMetaType>
#include <QString>

// The firmware a machine speaks. As a setting, Unknown is "auto": found from the board's
// greeting; as the state of a connection, the board has not said yet.
enum class Firmware
{
    Unknown,
    Marlin,
    Grbl
};

namespace FirmwareName {

// "auto", "marlin" or "grbl" (any case, blanks around); false for anything else.
inline bool parse(const QString& text, Firmware* out)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("auto"))
        *out = Firmware::Unknown;
    else if (t == QLatin1String("marlin"))
        *out = Firmware::Marlin;
    else if (t == QLatin1String("grbl"))
        *out = Firmware::Grbl;
    else
        return false;
    return true;
}

// "Marlin", "GRBL", or empty for Unknown: as the window shows it.
inline QString shown(Firmware firmware)
{
    switch (firmware) {
    case Firmware::Marlin:
        return QStringLiteral("Marlin");
    case Firmware::Grbl:
        return QStringLiteral("GRBL");
    case Firmware::Unknown:
        break;
    }
    return QString();
}

} // namespace FirmwareName

Q_DECLARE_METATYPE(Firmware)
