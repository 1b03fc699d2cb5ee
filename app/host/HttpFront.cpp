/*
 * Serves the host's page and its JSON API over HTTP with cpp-httplib, on the server's own worker
 * threads. Each request first passes refusal in the pre-routing handler: rate, Host and Origin,
 * method, body length and, for API paths, the bearer token. Requests that pass go to upload for
 * POST /api/upload and to route for everything else. route answers status and events without the
 * host's thread and passes every other operation to onHostThread, which queues it onto HostCore's
 * thread and waits a bounded time for its ApiReply. bind must succeed before start, since it
 * creates hostCheck, which refusal uses.
 */
#include "HttpFront.h"

#include "EventHub.h"
#include "HostCore.h"
#include "UploadStore.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <future>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("HttpFront", text);
}

QString header(const httplib::Request& request, const char* name)
{
    return QString::fromUtf8(request.get_header_value(name).c_str());
}

bool isApi(const httplib::Request& request)
{
    // rfind at position 0 is a prefix test: it is true for "/api/job" and false for "/app/api/".
    return request.path.rfind("/api/", 0) == 0;
}

// The operations of the API by method and path; the status and the events are read without the
// host's thread, the upload is streamed to disk first.
using Operation = std::function<ApiReply(HostCore&, const QJsonObject& body)>;
// A null operation marks a path answered elsewhere: status and events in route, and the upload in
// its own handler.
struct Route
{
    const char* method;
    const char* path;
    Operation operation;
};

// Paths are compared whole, so "/api/job" and "/api/job/start" are separate entries. A path with
// entries for both GET and POST, such as /api/settings, takes either method.
const std::vector<Route>& routes()
{
    static const std::vector<Route> table{
        {"GET", "/api/status", nullptr},
        {"GET", "/api/events", nullptr},
        {"POST", "/api/upload", nullptr},
        {"GET", "/api/settings", [](HostCore& c, const QJsonObject&) { return c.settingsShown(); }},
        {"POST", "/api/settings", [](HostCore& c, const QJsonObject& b) { return c.changeSettings(b); }},
        {"GET", "/api/job/preview.png", [](HostCore& c, const QJsonObject&) { return c.preview(); }},
        {"POST", "/api/machine/connect", [](HostCore& c, const QJsonObject&) { return c.connectMachine(); }},
        {"POST", "/api/machine/disconnect",
         [](HostCore& c, const QJsonObject&) { return c.disconnectMachine(); }},
        {"POST", "/api/job", [](HostCore& c, const QJsonObject& b) { return c.makeJob(b); }},
        {"POST", "/api/job/cancel-making", [](HostCore& c, const QJsonObject&) { return c.cancelMaking(); }},
        {"POST", "/api/job/start", [](HostCore& c, const QJsonObject& b) { return c.start(b); }},
        {"POST", "/api/job/pause", [](HostCore& c, const QJsonObject&) { return c.pause(); }},
        {"POST", "/api/job/resume", [](HostCore& c, const QJsonObject&) { return c.resume(); }},
        {"POST", "/api/job/cancel", [](HostCore& c, const QJsonObject&) { return c.cancel(); }},
        {"POST", "/api/frame", [](HostCore& c, const QJsonObject& b) { return c.frame(b); }},
        {"POST", "/api/manual", [](HostCore& c, const QJsonObject& b) { return c.manual(b); }},
    };
    return table;
}

// Sentences for the statuses the server itself sets before any handler runs; every other status
// gets the general last sentence.
const char* statusText(int status)
{
    switch (status) {
    case 400:
        return "The request is malformed.";
    case 404:
        return "Nothing is here.";
    case 405:
        return "That method is not taken here.";
    case 413:
        return "The request is too large.";
    case 414:
        return "The address is too long.";
    default:
        return "The request cannot be answered.";
    }
}

} // namespace

HttpFront::HttpFront(const HostSettings& settings, const AccessToken& token, EventHub* hub, HostCore* core)
    : settings(settings), token(token), hub(hub), core(core), uploadFolder(core->uploads().folder()),
      rate(settings.requestBurst, settings.requestsPerSecond), server(std::make_unique<httplib::Server>())
{
    // At least four workers are kept however low workerThreads is set, since each client following
    // /api/events holds a worker for as long as it follows.
    const size_t threads = size_t(std::max(4, settings.workerThreads));
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // A connection that sends or reads nothing for five seconds is dropped, so idle sockets do not
    // keep workers.
    server->set_read_timeout(5, 0);
    server->set_write_timeout(5, 0);
    // The extra megabyte leaves room for the multipart framing around a file of maxUploadBytes.
    // refusal applies the same bound from Content-Length first.
    server->set_payload_max_length(size_t(settings.maxUploadBytes + 1024 * 1024));
    // The connections inherit the listening socket's send buffer: a client that stops reading
    // holds this much of the kernel's memory, not megabytes.
    server->set_socket_options([](socket_t socket) {
        httplib::default_socket_options(socket);
        const int bytes = 256 * 1024;
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    });

    // Every request meets refusal here before any handler runs, so a refused one never reaches
    // route or upload.
    server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (const std::optional<ApiReply> refused = refusal(request)) {
            send(*refused, response);
            // A refused body is never read: the connection ends with the answer.
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto routed = [this](const httplib::Request& request, httplib::Response& response) {
        route(request, response);
    };
    // The upload gets its own handler with a ContentReader, so its body streams to disk instead of
    // being held in memory. It is registered before the ".*" patterns so that it matches first.
    server->Post("/api/upload",
                 [this](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) { upload(request, response, reader); });
    // Every other GET and POST path goes to route, which tells API paths from page paths.
    server->Get(".*", routed);
    server->Post(".*", routed);
    // A JSON error is filled in only when no handler has set a body, so answers already made by
    // send are kept.
    server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty())
            send(ApiReply::error(response.status, tr(statusText(response.status))), response);
    });
    // An exception inside a handler becomes a plain 500 sentence; its text is not sent to the
    // client.
    server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            send(ApiReply::error(500, tr("The host could not answer this request.")), response);
        });
}

// After stop, stopper has already stopped the server and joined listener, so only stopper needs
// joining. Without stop, the event streams are closed first so their providers return, and then
// the server is stopped and joined.
HttpFront::~HttpFront()
{
    if (stopper.joinable())
        stopper.join();
    if (listener.joinable()) {
        hub->closeAll();
        server->stop();
        listener.join();
    }
}

bool HttpFront::bind(QString* error)
{
    const std::string address = settings.listenAddress.toStdString();
    // A listenPort of 0 lets the system pick the port, and bind_to_any_port returns it. Zero or
    // less means the bind failed.
    if (settings.listenPort == 0)
        boundPort = server->bind_to_any_port(address);
    else if (server->bind_to_port(address, settings.listenPort))
        boundPort = settings.listenPort;
    else
        boundPort = -1;
    if (boundPort <= 0) {
        *error = tr("Cannot listen on %1 port %2: the address is not this computer's or the port is taken.")
                     .arg(settings.listenAddress)
                     .arg(settings.listenPort);
        return false;
    }
    // The check is built with the bound port, since a valid Host header carries the port the
    // client actually reached.
    hostCheck = std::make_unique<HostHeaderCheck>(
        HostHeaderCheck::forThisComputer(settings.listenAddress, boundPort, settings.allowedHosts));
    return true;
}

void HttpFront::start()
{
    // listen_after_bind blocks this thread until server->stop is called. It needs a successful
    // bind first.
    listener = std::thread([this] { server->listen_after_bind(); });
}

void HttpFront::stop(std::function<void()> done)
{
    // Setting stopping first makes onHostThread refuse new host calls at once. Closing the hub
    // lets open event streams end, so the server can stop.
    stopping = true;
    hub->closeAll();
    QObject* caller = QCoreApplication::instance();
    // The stop and the join run on stopper because the join waits for running handlers. done is
    // then queued back to the application object's thread.
    stopper = std::thread([this, caller, done = std::move(done)] {
        server->stop();
        if (listener.joinable())
            listener.join();
        QMetaObject::invokeMethod(caller, done, Qt::QueuedConnection);
    });
}

ApiReply HttpFront::onHostThread(std::function<ApiReply(HostCore&)> call) const
{
    // The QPointer turns a HostCore that is already deleted into a refusal instead of a call on a
    // dead object.
    const QPointer<HostCore> target = core;
    if (stopping || !target)
        return ApiReply::error(503, tr("The host is stopping."));
    // The promise is shared so that it outlives this wait when the host answers after the timeout.
    auto answer = std::make_shared<std::promise<ApiReply>>();
    std::future<ApiReply> reply = answer->get_future();
    QMetaObject::invokeMethod(
        target.data(), [target, answer, call = std::move(call)] { answer->set_value(call(*target)); },
        Qt::QueuedConnection);
    // On timeout the queued call may still run later on the host's thread; its answer goes into
    // the promise and is dropped.
    if (reply.wait_for(std::chrono::milliseconds(hostCallWaitMs)) != std::future_status::ready)
        return ApiReply::error(503, tr("The host is busy; try again."));
    try {
        return reply.get();
    } catch (const std::future_error&) {
        return ApiReply::error(503, tr("The host is stopping."));
    }
}

std::optional<ApiReply> HttpFront::refusal(const httplib::Request& request) const
{
    const std::string& address = request.remote_addr;
    // The rate is checked before anything else, so a request over the limit causes no further
    // work.
    if (!rate.admit(address)) {
        ApiReply reply = ApiReply::error(429, tr("Too many requests: slow down."));
        reply.body.insert(QStringLiteral("retryAfter"), 1);
        return reply;
    }
    const QString denied =
        hostCheck->refusal(header(request, "Host"), header(request, "Origin"), request.has_header("Origin"));
    if (!denied.isEmpty())
        return ApiReply::error(403, denied);
    const bool api = isApi(request);
    // The API takes GET and POST, the page GET and HEAD. For example, PUT /api/job is answered 405
    // here and never reaches route.
    if (api ? request.method != "GET" && request.method != "POST"
            : request.method != "GET" && request.method != "HEAD")
        return ApiReply::error(405,
                               api ? tr("The API takes GET and POST only.") : tr("The page takes GET only."));
    if (request.method == "POST") {
        // Only a body whose length is said up front is read: a chunked or compressed body could
        // grow beyond any bound while it is read.
        if (request.has_header("Transfer-Encoding"))
            return ApiReply::error(411, tr("Send the body with a Content-Length, not in chunks."));
        const std::string encoding = request.get_header_value("Content-Encoding");
        if (!encoding.empty() && encoding != "identity")
            return ApiReply::error(415, tr("Send the body uncompressed."));
        if (!request.has_header("Content-Length"))
            return ApiReply::error(411, tr("Send the body with a Content-Length."));
        bool numeric = false;
        const qint64 length = header(request, "Content-Length").toLongLong(&numeric);
        // Only the upload has the large bound that matches the constructor's payload limit; every
        // other POST is held to jsonBodyLimit.
        const qint64 limit =
            request.path == "/api/upload" ? settings.maxUploadBytes + 1024 * 1024 : jsonBodyLimit;
        if (!numeric || length < 0)
            return ApiReply::error(400, tr("The Content-Length is not a length."));
        if (length > limit)
            return ApiReply::error(413,
                                   request.path == "/api/upload"
                                       ? tr("The upload is larger than %1 MB (setting max_upload_mb).")
                                             .arg(settings.maxUploadBytes / (1024 * 1024))
                                       : tr("The request body is larger than %1 bytes.").arg(jsonBodyLimit));
    }
    if (!api)
        return std::nullopt;
    // An address that sent wrong tokens must wait out its delay before any token is looked at. The
    // wait in milliseconds is rounded up to whole seconds, so 1500 becomes 2.
    const qint64 wait = logins.waitFor(address);
    if (wait > 0) {
        ApiReply reply =
            ApiReply::error(429, tr("Too many wrong tokens: try again in %1 s.").arg((wait + 999) / 1000));
        reply.body.insert(QStringLiteral("retryAfter"), double((wait + 999) / 1000));
        return reply;
    }
    const std::string authorization = request.get_header_value("Authorization");
    const std::string scheme = "Bearer ";
    // Only the exact prefix "Bearer " counts; token.matches is given what follows it.
    if (authorization.rfind(scheme, 0) == 0 &&
        token.matches(QByteArray::fromStdString(authorization.substr(scheme.size())))) {
        logins.succeeded(address);
        return std::nullopt;
    }
    // The failure is counted. Any delay it brings is returned as retryAfter, so the client knows
    // when to try again.
    const qint64 delay = logins.failed(address);
    ApiReply reply = ApiReply::error(401, tr("The access token is missing or wrong."));
    if (delay > 0)
        reply.body.insert(QStringLiteral("retryAfter"), double((delay + 999) / 1000));
    return reply;
}

void HttpFront::send(const ApiReply& reply, httplib::Response& response)
{
    // send is used for every answer, including refusals and errors, so these headers are on all of
    // them.
    response.status = reply.status;
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    if (reply.status == 401)
        response.set_header("WWW-Authenticate", "Bearer");
    // A numeric retryAfter in the body is copied into the Retry-After header as whole seconds, so
    // 2.0 gives "2".
    const QJsonValue retry = reply.body.value(QStringLiteral("retryAfter"));
    if (retry.isDouble())
        response.set_header("Retry-After", std::to_string(qint64(retry.toDouble())));
    // A reply with a contentType, such as the preview image, is sent as its raw bytes; any other
    // reply sends its body as compact JSON.
    if (!reply.contentType.isEmpty()) {
        response.set_content(std::string(reply.raw.constData(), size_t(reply.raw.size())),
                             reply.contentType.toStdString());
        return;
    }
    const QByteArray json = QJsonDocument(reply.body).toJson(QJsonDocument::Compact);
    response.set_content(std::string(json.constData(), size_t(json.size())), "application/json");
}

void HttpFront::route(const httplib::Request& request, httplib::Response& response) const
{
    if (!isApi(request)) {
        page(request, response);
        return;
    }
    const Route* found = nullptr;
    QStringList allowed;
    // Every method listed for the path is collected. A wrong method then gets 405 with an Allow
    // header, and an unknown path gets 404.
    for (const Route& r : routes()) {
        if (request.path != r.path)
            continue;
        allowed << QLatin1String(r.method);
        if (request.method == r.method)
            found = &r;
    }
    if (!found) {
        if (allowed.isEmpty()) {
            send(ApiReply::error(
                     404,
                     tr("There is no %1 in the API.").arg(QString::fromStdString(request.path).left(200))),
                 response);
        } else {
            send(ApiReply::error(
                     405, tr("%1 takes %2 only.")
                              .arg(QString::fromStdString(request.path), allowed.join(QStringLiteral(", ")))),
                 response);
            response.set_header("Allow", allowed.join(QStringLiteral(", ")).toStdString());
        }
        return;
    }
    // Status and events are answered from the hub on this worker thread; neither waits on the
    // host's thread.
    if (request.path == "/api/status") {
        send(ApiReply::json(hub->status()), response);
        return;
    }
    if (request.path == "/api/events") {
        events(response);
        return;
    }
    QJsonObject body;
    // An empty POST body is taken as an empty object. A non-empty one must be a JSON object sent
    // as application/json.
    if (request.method == "POST" && !request.body.empty()) {
        if (request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            send(ApiReply::error(415, tr("Send the body as application/json.")), response);
            return;
        }
        QJsonParseError problem;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &problem);
        if (problem.error != QJsonParseError::NoError || !document.isObject()) {
            send(ApiReply::error(400, problem.error != QJsonParseError::NoError
                                          ? tr("The body is not JSON: %1 at byte %2.")
                                                .arg(problem.errorString())
                                                .arg(problem.offset)
                                          : tr("The body must be a JSON object.")),
                 response);
            return;
        }
        body = document.object();
    }
    // The operation and the body are copied into the call, since it may run on the host's thread
    // after this function has returned on a timeout.
    const Operation operation = found->operation;
    send(onHostThread([operation, body](HostCore& c) { return operation(c, body); }), response);
}

void HttpFront::events(httplib::Response& response) const
{
    // Each follower holds its own queue from the hub. subscribe gives no queue when the hub takes
    // no more followers.
    std::shared_ptr<EventQueue> queue = hub->subscribe();
    if (!queue) {
        send(ApiReply::error(503, tr("Too many clients follow the events; close one first.")), response);
        return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    EventHub* events = hub;
    // quiet is kept outside the provider so the count of silent milliseconds survives between its
    // calls.
    auto quiet = std::make_shared<int>(0);
    // The provider is called again while it returns true. A closed queue or a failed write ends
    // the stream, and the release callback then unsubscribes the queue, freeing its place.
    response.set_chunked_content_provider(
        "text/event-stream",
        [queue, quiet](size_t, httplib::DataSink& sink) {
            constexpr int waitMs = 1000;
            // take waits up to a second for events, so with heartbeatMs of, say, 15000, a silent
            // client gets a comment after fifteen empty waits.
            QByteArray bytes = queue->take(std::chrono::milliseconds(waitMs));
            if (!queue->isOpen())
                return false;
            if (bytes.isEmpty()) {
                // A comment now and then, so a client that has gone is found out.
                if ((*quiet += waitMs) < heartbeatMs)
                    return true;
                bytes = ": still here\n\n";
            }
            *quiet = 0;
            return sink.write(bytes.constData(), size_t(bytes.size()));
        },
        [events, queue](bool) { events->unsubscribe(queue); });
}

void HttpFront::upload(const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader) const
{
    // Any other body type is refused before anything is written to disk, and the connection closes
    // instead of the body being read.
    if (!request.is_multipart_form_data()) {
        send(ApiReply::error(415, tr("Send the file as multipart/form-data in the field \"file\".")),
             response);
        response.set_header("Connection", "close");
        return;
    }
    // Two at a time: each takes disk space until it is checked.
    if (++uploadsUnderWay > 2) {
        --uploadsUnderWay;
        send(ApiReply::error(429, tr("Other uploads are under way: try again when they are done.")),
             response);
        response.set_header("Connection", "close");
        return;
    }
    // The deleter runs when this function returns on any path, even though the pointer is null, so
    // the reserved place is always given back.
    const std::shared_ptr<void> release(nullptr, [this](void*) { --uploadsUnderWay; });

    // The body streams into this file. Every refusal below removes it again.
    const QString path = QDir(uploadFolder).filePath(UploadStore::receivingName());
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        send(ApiReply::error(500, tr("The upload cannot be stored: %1.").arg(out.errorString())), response);
        return;
    }
    // Only the first part, named "file", is accepted; returning false from the part callback stops
    // the reading.
    int parts = 0;
    qint64 size = 0;
    bool tooLarge = false, wrongPart = false;
    QString clientName;
    const bool read = reader(
        [&](const httplib::MultipartFormData& part) {
            if (++parts > 1 || part.name != "file") {
                wrongPart = true;
                return false;
            }
            // The client's file name is capped at 4096 bytes before it is decoded.
            clientName =
                QString::fromUtf8(part.filename.data(), int(std::min<size_t>(part.filename.size(), 4096)));
            return true;
        },
        [&](const char* data, size_t length) {
            // size counts every byte received, including bytes dropped after the limit, so
            // tooLarge is reported even though reading goes on.
            size += qint64(length);
            // The rest is read and dropped (the Content-Length was bounded above): a reply sent
            // while the client is still sending would be lost to the reset of a closed socket.
            if (size > settings.maxUploadBytes) {
                tooLarge = true;
                return true;
            }
            // A short write, such as on a full disk, stops the reading and leaves read false.
            return out.write(data, qint64(length)) == qint64(length);
        });
    out.close();
    std::optional<ApiReply> refused;
    // The order picks the message: too large comes before a wrong part, and an incomplete read
    // before an empty one.
    if (tooLarge)
        refused = ApiReply::error(413, tr("The upload is larger than %1 MB (setting max_upload_mb).")
                                           .arg(settings.maxUploadBytes / (1024 * 1024)));
    else if (wrongPart)
        refused = ApiReply::error(400, tr("Send one file, in the field \"file\"."));
    else if (!read)
        refused = ApiReply::error(400, tr("The upload is incomplete or malformed."));
    else if (parts == 0 || size == 0)
        refused = ApiReply::error(400, tr("The upload holds no file."));
    if (refused) {
        QFile::remove(path);
        send(*refused, response);
        response.set_header("Connection", "close");
        return;
    }
    // inspect checks the stored file, including the picture size against maxPictureMegapixels. A
    // refusal carries its own status and sentence.
    const UploadStore::Inspection inspection =
        UploadStore::inspect(path, clientName, size, settings.maxPictureMegapixels);
    if (!inspection.file) {
        QFile::remove(path);
        send(ApiReply::error(inspection.status, inspection.error), response);
        return;
    }
    const UploadedFile file = *inspection.file;
    // Only the inspected description is passed to the host's thread, where adoptUpload decides
    // what becomes of the file.
    send(onHostThread([file](HostCore& c) { return c.adoptUpload(file); }), response);
}

void HttpFront::page(const httplib::Request& request, httplib::Response& response) const
{
    const PageFiles::File* file = pageFiles.find(QString::fromStdString(request.path));
    // POST on a page path is answered 405 and an unknown path 404. GET and HEAD on a known path
    // get the file.
    if (!file || request.method == "POST") {
        send(
            ApiReply::error(file ? 405 : 404, file ? tr("The page takes GET only.") : tr("Nothing is here.")),
            response);
        return;
    }
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Content-Type-Options", "nosniff");
    // The headers forbid framing, referrers and any script, style or connection from elsewhere;
    // images may also come from blob: and data: URLs.
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header(
        "Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
        "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    response.set_content(std::string(file->bytes.constData(), size_t(file->bytes.size())),
                         file->type.constData());
}
