#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Refuses a request whose Host header names anything but this host, or whose Origin is not the
// page's own. A page on another site that makes its name point at this computer (DNS
// rebinding) still sends its own name as Host; a page on another site that sends a request here
// names itself in Origin. Either is refused before the token is even looked at.
class HostHeaderCheck
{
public:
    // listen: the address listened on; port: the port bound. names: besides the listening
    // address, what the page may be reached by (this computer's name, names given with
    // --allow-host). local: the addresses of this computer, for a host listening on all of them.
    HostHeaderCheck(const QHostAddress& listen, int port, const QStringList& names,
                    const QList<QHostAddress>& local);

    // For this computer: its own name (and ".local") and every address of its interfaces.
    static HostHeaderCheck forThisComputer(const QString& listenAddress, int port, const QStringList& names);

    // Empty when the request may go on, else the reason it is refused.
    QString refusal(const QString& host, const QString& origin, bool hasOrigin) const;

private:
    bool allowed(const QString& host) const;
    bool allowedAddress(const QHostAddress& address) const;

    QHostAddress listen;
    int port = 0;
    QStringList names; // lower case
    QList<QHostAddress> local;
};
