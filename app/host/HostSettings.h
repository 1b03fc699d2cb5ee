#pragma once

#include <QString>
#include <QStringList>

// How the host is run, as one value: where it listens, the machine's serial device, the names
// its page may be reached by, and the bounds on what clients may send. Read from the command
// line and Config.ini by `serve`; the clients never change it.
struct HostSettings
{
    QString listenAddress = QStringLiteral("127.0.0.1");
    int listenPort = 8080; // 0: any free port
    // The serial device; the host's own setting, never a client's.
    QString device;
    // Names besides the listening address and this computer's own that the page may be reached
    // by (a name given to it in the local network's DNS, for example).
    QStringList allowedHosts;
    qint64 maxUploadBytes = 200LL * 1024 * 1024;
    double maxPictureMegapixels = 250;
    // Bytes of events waiting for one client before it is dropped as too slow.
    qint64 clientQueueBytes = 1024 * 1024;
    int maxEventClients = 32;
    int workerThreads = 48;
    // Requests one address may make: a burst, then this many a second.
    int requestBurst = 400;
    int requestsPerSecond = 200;
    // Fixes the order outlines are burned in (0 takes it from the clock), for comparable output.
    unsigned pathOrderSeed = 0;
    // A running job gets this long to end the safe way when the host is told to stop.
    int stopLimitMs = 40000;

    // "ADDRESS:PORT", "[IPV6]:PORT" or "ADDRESS" (port 8080). False with a sentence when the text
    // is not an address this computer can listen on.
    bool setListen(const QString& text, QString* error);
    bool loopback() const;
    // What the first line prints: "http://127.0.0.1:8080/".
    QString url(int port) const;
};
