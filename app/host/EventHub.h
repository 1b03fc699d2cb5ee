#pragma once

#include "ConsoleLog.h"
#include "EventQueue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

// What the host tells its clients, and the one place that remembers it: the parts of its state
// ("machine", "run", "make", "job", "upload") as they are now, the console's last lines, and
// the clients of the event stream with a bounded queue each. Everything is pushed to the
// clients as server-sent events; a new client first gets the whole state and the console.
// Safe from any thread: the host writes, the clients' connections read, nobody waits on a
// client.
class EventHub
{
public:
    EventHub(int maxClients, qint64 queueBytes, int consoleLines = 500);

    // A part of the state: kept for new clients and the status, and sent to every client.
    void set(const QString& part, const QJsonValue& value);
    // An event told once and not kept ("finished", "message", "host").
    void tell(const QString& event, const QJsonObject& value);

    // A console line; the lines are sent in batches by flushConsole().
    void addConsole(ConsoleLog::Kind kind, const QString& text, const QTime& time);
    void flushConsole();

    // Every part as it is now, for GET /api/status.
    QJsonObject status() const;

    // A new client's queue, holding the state and the console so far; null when as many
    // clients as allowed are connected.
    std::shared_ptr<EventQueue> subscribe();
    void unsubscribe(const std::shared_ptr<EventQueue>& queue);
    // Ends every client's stream, for a host that stops.
    void closeAll();

    int clientCount() const;
    int droppedCount() const;

    // "event: NAME\ndata: JSON\n\n"
    static QByteArray format(const QString& event, const QJsonValue& value);
    static QJsonObject consoleLine(const ConsoleLog::Line& line);

private:
    void sendLocked(const QByteArray& bytes);

    const int maxClients;
    const qint64 queueBytes;
    mutable std::mutex lock;
    QJsonObject parts;
    ConsoleLog console;
    std::vector<std::shared_ptr<EventQueue>> clients;
    int dropped = 0;
    bool closed = false;
};
