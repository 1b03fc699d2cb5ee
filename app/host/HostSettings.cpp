/*
 * Parses the --listen text into an IP address and a port, and turns the stored address back into
 * the URL shown to users. setListen writes listenAddress and listenPort only when both parts pass.
 * On failure it sets error and leaves both fields unchanged. loopback and url read listenAddress
 * in the form setListen stored.
 */
#include "HostSettings.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("HostSettings", text);
}

} // namespace

bool HostSettings::setListen(const QString& text, QString* error)
{
    QString host = text.trimmed();
    QString port;
    // A bracketed form is IPv6 with an optional ":PORT" after the bracket, so "[::1]:9000" gives
    // host "::1" and port "9000". Otherwise only text with exactly one colon is split, so a bare
    // IPv6 address with several colons is taken whole, without a port.
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = tr("--listen: \"%1\" lacks the closing bracket of its IPv6 address.").arg(text);
            return false;
        }
        port = host.mid(close + 1);
        host = host.mid(1, close - 1);
        if (!port.isEmpty() && !port.startsWith(QLatin1Char(':'))) {
            *error = tr("--listen: \"%1\" is not ADDRESS:PORT.").arg(text);
            return false;
        }
        port = port.mid(1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        port = host.section(QLatin1Char(':'), 1);
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    // setAddress takes numeric addresses only, so a name such as "localhost" fails here.
    QHostAddress address;
    if (!address.setAddress(host)) {
        *error = tr("--listen: \"%1\" is not an IP address; the host listens on an address, not a name.")
                     .arg(host);
        return false;
    }
    // Without a port, 8080 is used. 0 passes the range check and asks for any free port.
    int number = 8080;
    if (!port.isEmpty()) {
        bool ok = false;
        number = port.toInt(&ok);
        if (!ok || number < 0 || number > 65535) {
            *error = tr("--listen: the port must be a number from 0 to 65535, not \"%1\".").arg(port);
            return false;
        }
    }
    // The address is stored in QHostAddress's own text form, so url and other comparisons see a
    // single spelling of it.
    listenAddress = address.toString();
    listenPort = number;
    return true;
}

bool HostSettings::loopback() const
{
    return QHostAddress(listenAddress).isLoopback();
}

QString HostSettings::url(int port) const
{
    const QHostAddress address(listenAddress);
    QString shown = listenAddress;
    // An address that stands for every interface is reached through this computer's loopback.
    if (address == QHostAddress::AnyIPv4)
        shown = QStringLiteral("127.0.0.1");
    else if (address == QHostAddress::AnyIPv6)
        shown = QStringLiteral("[::1]");
    else if (address.protocol() == QAbstractSocket::IPv6Protocol)
        shown = QLatin1Char('[') + listenAddress + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/").arg(shown).arg(port);
}
