#pragma once

#include "AccessToken.h"
#include "ApiReply.h"
#include "FailedLogins.h"
#include "HostHeaderCheck.h"
#include "HostSettings.h"
#include "PageFiles.h"
#include "RequestRate.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
} // namespace httplib

class EventHub;
class HostCore;

// The host's HTTP side, on cpp-httplib's threads: the page, the API and the event stream. Every
// request passes the same gate first: a rate per address, the Host and Origin headers, a body
// framed by a length within its bound, and for the API the token. The API's operations run on
// the host's thread (HostCore), reached by a queued call with a bounded wait; the status and the
// event stream are read from the hub without it. Nothing here waits on the machine.
class HttpFront
{
public:
    static constexpr qint64 jsonBodyLimit = 64 * 1024;
    static constexpr int hostCallWaitMs = 5000;
    static constexpr int heartbeatMs = 15000;

    HttpFront(const HostSettings& settings, const AccessToken& token, EventHub* hub, HostCore* core);
    ~HttpFront();

    // Binds the listening address; false with a sentence when it cannot. port() is then the port
    // bound (the one asked for, or a free one for 0).
    bool bind(QString* error);
    int port() const { return boundPort; }
    // Serves on a thread of its own until stop().
    void start();
    // Ends every event stream, stops taking requests and waits, off the calling thread, for the
    // requests under way; then done runs on the thread that called.
    void stop(std::function<void()> done);

private:
    // Runs an operation on the host's thread and waits for its answer, at most hostCallWaitMs.
    ApiReply onHostThread(std::function<ApiReply(HostCore&)> call) const;
    // The gate every request passes; a reply when it is refused.
    std::optional<ApiReply> refusal(const httplib::Request& request) const;
    void route(const httplib::Request& request, httplib::Response& response) const;
    void upload(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader& reader) const;
    void events(httplib::Response& response) const;
    void page(const httplib::Request& request, httplib::Response& response) const;
    static void send(const ApiReply& reply, httplib::Response& response);

    HostSettings settings;
    const AccessToken& token;
    EventHub* hub = nullptr;
    QPointer<HostCore> core;
    QString uploadFolder;
    PageFiles pageFiles;
    std::unique_ptr<HostHeaderCheck> hostCheck;
    mutable FailedLogins logins;
    mutable RequestRate rate;
    mutable std::atomic<int> uploadsUnderWay{0};
    std::atomic<bool> stopping{false};
    std::unique_ptr<httplib::Server> server;
    int boundPort = 0;
    std::thread listener;
    std::thread stopper;
};
