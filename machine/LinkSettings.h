#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// Which firmware the machine speaks: chosen by the user, or found from its greeting.
enum class Firmware
{
    Auto,
    Marlin,
    Grbl
};

// The dialect a connected machine was found to speak.
enum class Dialect
{
    Unknown,
    Marlin,
    Grbl
};

// The machine link's settings as values; the window and the command-line tool read them from
// Config.ini, the session never does.
struct LinkSettings
{
    Firmware firmware = Firmware::Auto;
    bool marlinChecksums = true;
    int grblRxBuffer = 128;                 // bytes; 1 streams one command at a time
    double replyTimeoutS = 30;              // seconds without an acknowledgement before the job pauses
    QString toolOff = QStringLiteral("M5"); // laser_off or cnc_off of the chosen machine kind
    int resendHistory = 1000;               // numbered lines kept for resend requests
    int handshakeMs = 2000;                 // silence after opening before "M115" is asked
    int statusIntervalMs = 200;             // GRBL "?" polls
    int maxResends = 10;                    // the same line refused this often stops the job

    // The commands that switch the tool off: the configured one, plus "M107" where that differs
    // (GRBL has no M107 and would refuse it).
    QStringList offCommands(bool grbl) const
    {
        QStringList out;
        const QString off = toolOff.trimmed();
        if (!off.isEmpty())
            out << off;
        if (!grbl && off.compare(QLatin1String("M107"), Qt::CaseInsensitive) != 0)
            out << QStringLiteral("M107");
        return out;
    }

    // "auto", "marlin" or "grbl"; false for anything else.
    static bool parseFirmware(const QString& text, Firmware* out)
    {
        const QString t = text.trimmed().toLower();
        if (t.isEmpty() || t == QLatin1String("auto"))
            *out = Firmware::Auto;
        else if (t == QLatin1String("marlin"))
            *out = Firmware::Marlin;
        else if (t == QLatin1String("grbl"))
            *out = Firmware::Grbl;
        else
            return false;
        return true;
    }

    // A timeout in seconds that a timer can hold: finite, positive, at most a day.
    static bool validTimeout(double seconds) { return seconds > 0 && seconds <= 86400; }
};

Q_DECLARE_METATYPE(Dialect)
