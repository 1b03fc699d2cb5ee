/*
 * Decides whether a request's Host and Origin headers name this host. forThisComputer gathers the
 * listening address, this computer's own name and its interface addresses into one check. refusal
 * tests Host through allowed first and only then compares Origin. allowed splits off the port,
 * strips brackets and a trailing dot, and then treats what is left either as an address, which
 * allowedAddress matches against the listener, or as a name, which must be localhost or one of the
 * stored lower-case names.
 */
#include "HostHeaderCheck.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkInterface>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("HostHeaderCheck", text);
}

} // namespace

HostHeaderCheck::HostHeaderCheck(const QHostAddress& listen, int port, const QStringList& names,
                                 const QList<QHostAddress>& local)
    : listen(listen), port(port), local(local)
{
    // Blank names are dropped and the rest are trimmed and lower-cased, so they compare directly
    // with the lower-cased Host in allowed.
    for (const QString& name : names)
        if (!name.trimmed().isEmpty())
            this->names << name.trimmed().toLower();
}

HostHeaderCheck HostHeaderCheck::forThisComputer(const QString& listenAddress, int port,
                                                 const QStringList& names)
{
    const QHostAddress address(listenAddress);
    QStringList all = names;
    // A loopback listener is reached only from this computer, so its own name is added only
    // otherwise; a computer named "box" adds "box" and "box.local".
    if (!address.isLoopback()) {
        const QString own = QHostInfo::localHostName().toLower();
        if (!own.isEmpty())
            all << own << own + QStringLiteral(".local");
    }
    return HostHeaderCheck(address, port, all, QNetworkInterface::allAddresses());
}

QString HostHeaderCheck::refusal(const QString& host, const QString& origin, bool hasOrigin) const
{
    if (!allowed(host))
        return tr("This host does not answer to the name \"%1\".").arg(host.left(200));
    // A same-origin request names the page's own scheme, name and port; anything else comes
    // from another site (or from a sandboxed page, "null").
    if (hasOrigin && origin.compare(QStringLiteral("http://") + host, Qt::CaseInsensitive) != 0)
        return tr("Requests from the page at \"%1\" are not taken.").arg(origin.left(200));
    return QString();
}

bool HostHeaderCheck::allowed(const QString& header) const
{
    QString name = header.trimmed().toLower();
    int given = 80;
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    const int bracket = name.lastIndexOf(QLatin1Char(']'));
    // A colon counts as the port separator only after the last ']': "[::1]" keeps its colons and
    // port 80, while "[::1]:8080" gives port 8080 and the name "[::1]".
    if (colon > bracket) {
        bool ok = false;
        given = name.mid(colon + 1).toInt(&ok);
        if (!ok)
            return false;
        name.truncate(colon);
    }
    if (given != port || name.isEmpty())
        return false;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    // A trailing dot, as in "localhost.:8080", names the same host and is chopped off before
    // comparing.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    QHostAddress address;
    // Only dotted and bracketed forms are addresses; "1" or "0x7f.1" are names to a browser's eyes
    // here, and names must be known.
    if ((name.contains(QLatin1Char('.')) || name.contains(QLatin1Char(':'))) && address.setAddress(name) &&
        address.toString().toLower() == name)
        return allowedAddress(address);
    // localhost is accepted only when the listener can be reached over loopback, that is when it
    // is a loopback or a wildcard address.
    if (name == QLatin1String("localhost"))
        return listen.isLoopback() || listen == QHostAddress::AnyIPv4 || listen == QHostAddress::AnyIPv6;
    return names.contains(name);
}

bool HostHeaderCheck::allowedAddress(const QHostAddress& address) const
{
    // Any loopback address in Host is accepted for a loopback or wildcard listener, even when it
    // is not the exact listening address.
    if (address.isLoopback())
        return listen.isLoopback() || listen == QHostAddress::AnyIPv4 || listen == QHostAddress::AnyIPv6;
    if (address == listen)
        return true;
    // A wildcard listener answers on every interface, so any of this computer's addresses in local
    // is accepted.
    if (listen == QHostAddress::AnyIPv4 || listen == QHostAddress::AnyIPv6)
        return local.contains(address);
    return false;
}
