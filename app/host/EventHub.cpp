/*
 * Keeps the host's shared state behind one mutex. set() stores a part and broadcasts it, and
 * tell() only broadcasts. Console lines collect in the ConsoleLog until flushConsole() sends them
 * as one batch. Every broadcast goes through sendLocked(), which forgets any client whose queue
 * refuses the bytes. subscribe() first flushes the pending batch to the existing clients, then
 * builds the new client's first bytes from the stored parts and the whole kept console.
 */
#include "EventHub.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

QString kindName(ConsoleLog::Kind kind)
{
    switch (kind) {
    case ConsoleLog::Kind::Sent:
        return QStringLiteral("sent");
    case ConsoleLog::Kind::Reply:
        return QStringLiteral("reply");
    case ConsoleLog::Kind::Acknowledgement:
        return QStringLiteral("ok");
    case ConsoleLog::Kind::Error:
        return QStringLiteral("error");
    }
    // Reached only for a value outside the listed enumerators, which then gets an empty kind.
    return QString();
}

QJsonObject consoleBatch(const std::vector<ConsoleLog::Line>& lines, bool whole)
{
    QJsonArray out;
    for (const ConsoleLog::Line& line : lines)
        out.append(EventHub::consoleLine(line));
    // whole is true when the lines are the entire kept console and false for an increment since
    // the last batch.
    return QJsonObject{{"lines", out}, {"whole", whole}};
}

} // namespace

EventHub::EventHub(int maxClients, qint64 queueBytes, int consoleLines)
    : maxClients(maxClients), queueBytes(queueBytes), console(consoleLines)
{
}

QByteArray EventHub::format(const QString& event, const QJsonValue& value)
{
    // Only objects and arrays become JSON text; any other value, such as a null part, is sent as
    // null, e.g. "data: null".
    const QByteArray data = value.isObject()  ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                            : value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                              : QByteArray("null");
    return "event: " + event.toUtf8() + "\ndata: " + data + "\n\n";
}

QJsonObject EventHub::consoleLine(const ConsoleLog::Line& line)
{
    return QJsonObject{{"time", line.time.toString(QStringLiteral("HH:mm:ss.zzz"))},
                       {"kind", kindName(line.kind)},
                       {"text", line.text}};
}

void EventHub::sendLocked(const QByteArray& bytes)
{
    for (auto it = clients.begin(); it != clients.end();) {
        // A false push means the queue hit its bound and has closed itself, so the client is
        // counted as dropped and removed; erase returns the next iterator.
        if ((*it)->push(bytes)) {
            ++it;
        } else {
            ++dropped;
            it = clients.erase(it);
        }
    }
}

void EventHub::set(const QString& part, const QJsonValue& value)
{
    std::lock_guard<std::mutex> guard(lock);
    // Replaces the part's earlier value; a null value is stored too, so status() lists the part as
    // null.
    parts.insert(part, value);
    sendLocked(format(part, value));
}

void EventHub::tell(const QString& event, const QJsonObject& value)
{
    std::lock_guard<std::mutex> guard(lock);
    sendLocked(format(event, value));
}

void EventHub::addConsole(ConsoleLog::Kind kind, const QString& text, const QTime& time)
{
    std::lock_guard<std::mutex> guard(lock);
    // Only buffered here: nothing reaches a client until flushConsole() or the next subscribe().
    console.add(kind, text, time);
}

void EventHub::flushConsole()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!console.hasPending())
        return;
    sendLocked(format(QStringLiteral("console"), consoleBatch(console.takeBatch(), false)));
}

QJsonObject EventHub::status() const
{
    std::lock_guard<std::mutex> guard(lock);
    return parts;
}

std::shared_ptr<EventQueue> EventHub::subscribe()
{
    std::lock_guard<std::mutex> guard(lock);
    // Once closeAll() has run, no client is accepted again.
    if (closed || int(clients.size()) >= maxClients)
        return nullptr;
    // What waits in the console's batch goes to the other clients first, so the lines this
    // client gets whole are not sent to it again.
    if (console.hasPending())
        sendLocked(format(QStringLiteral("console"), consoleBatch(console.takeBatch(), false)));
    QByteArray first;
    for (auto it = parts.begin(); it != parts.end(); ++it)
        first += format(it.key(), it.value());
    const std::deque<ConsoleLog::Line>& kept = console.lines();
    first += format(QStringLiteral("console"),
                    consoleBatch(std::vector<ConsoleLog::Line>(kept.begin(), kept.end()), true));
    // The bound is on what the client falls behind by, not on where it starts.
    auto queue = std::make_shared<EventQueue>(queueBytes + first.size());
    queue->push(first);
    clients.push_back(queue);
    return queue;
}

void EventHub::unsubscribe(const std::shared_ptr<EventQueue>& queue)
{
    std::lock_guard<std::mutex> guard(lock);
    // The queue is closed even when it was no longer listed, for example after it was dropped.
    clients.erase(std::remove(clients.begin(), clients.end(), queue), clients.end());
    queue->close();
}

void EventHub::closeAll()
{
    std::lock_guard<std::mutex> guard(lock);
    closed = true;
    for (const auto& queue : clients)
        queue->close();
    clients.clear();
}

int EventHub::clientCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return int(clients.size());
}

int EventHub::droppedCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return dropped;
}
