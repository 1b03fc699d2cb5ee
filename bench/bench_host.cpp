// The host under clients: ten HTTP clients follow the event stream during a GRBL job on the
// simulator's 115200-baud wire. Figures, each against its reference in the same run:
// - the job's line rate with ten clients against the same job with none;
// - event latency: from a change of the machine's reported state or position on the wire (the
//   simulator's status report) to the event that carries it at each client, median and 90th
//   percentile;
// - the page's first load: the bytes a browser transfers (compressed as a browser asks) and the
//   time the host takes to serve them, against the files' own size. The time until the page is
//   interactive in a browser is printed by the browser test (tests/browser).
#include "BenchSupport.h"
#include "EventHub.h"
#include "FirmwareSimulator.h"
#include "HostCore.h"
#include "HttpFront.h"
#include "IniSettings.h"
#include "LinkConfig.h"
#include "PageFiles.h"

#include <httplib.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// "Run|10.000,20.000": what a status report and a machine event both say.
std::string reportKey(const QString& state, double x, double y)
{
    return QStringLiteral("%1|%2,%3").arg(state).arg(x, 0, 'f', 3).arg(y, 0, 'f', 3).toStdString();
}

// The simulated GRBL machine in a thread of its own; it notes when each status report that says
// something new goes out on the wire.
class Machine
{
public:
    Machine()
    {
        FirmwareSimulator::Options options;
        options.dialect = FirmwareSimulator::Dialect::Grbl;
        options.baud = 115200;
        options.keepLines = false;
        options.stopAfterMs = 3600 * 1000;
        simulator = new FirmwareSimulator(options);
        QObject::connect(
            simulator, &FirmwareSimulator::wrote, simulator,
            [this](const QByteArray& bytes) { wrote(bytes); }, Qt::DirectConnection);
        simulator->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            simulator,
            [this] {
                started = simulator->start();
                simulator->sendBanner();
            },
            Qt::BlockingQueuedConnection);
    }
    ~Machine()
    {
        QMetaObject::invokeMethod(
            simulator, [this] { delete simulator; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // When the report saying key last went out, before `before`.
    bool sentAt(const std::string& key, Clock::time_point before, Clock::time_point* at)
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto range = changes.equal_range(key);
        bool found = false;
        for (auto it = range.first; it != range.second; ++it)
            if (it->second <= before && (!found || it->second > *at)) {
                *at = it->second;
                found = true;
            }
        return found;
    }

    QThread thread;
    FirmwareSimulator* simulator = nullptr;
    bool started = false;

private:
    void wrote(const QByteArray& bytes)
    {
        const auto now = Clock::now();
        if (!bytes.startsWith('<'))
            return;
        const QList<QByteArray> fields = bytes.mid(1, bytes.indexOf('>') - 1).split('|');
        const int at = bytes.indexOf("MPos:");
        if (fields.isEmpty() || at < 0)
            return;
        const QList<QByteArray> xyz = bytes.mid(at + 5, bytes.indexOf('|', at) - at - 5).split(',');
        const std::string key =
            reportKey(QString::fromLatin1(fields[0]), xyz.value(0).toDouble(), xyz.value(1).toDouble());
        std::lock_guard<std::mutex> guard(lock);
        if (key != last)
            changes.emplace(key, now);
        last = key;
    }

    std::mutex lock;
    std::string last;
    std::multimap<std::string, Clock::time_point> changes;
};

// A client of the event stream on a thread of its own, noting when each machine event arrives.
class Follower
{
public:
    Follower(int port, const QByteArray& token)
    {
        worker = std::thread([this, port, token] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(2, 0);
            std::string buffer;
            while (!stop) {
                previous.clear();
                client.Get("/api/events", {{"Authorization", "Bearer " + token.toStdString()}},
                           [&](const char* data, size_t length) {
                               buffer.append(data, length);
                               size_t end;
                               while ((end = buffer.find("\n\n")) != std::string::npos) {
                                   take(buffer.substr(0, end));
                                   buffer.erase(0, end + 2);
                               }
                               return !stop.load();
                           });
            }
        });
    }
    ~Follower()
    {
        stop = true;
        worker.join();
    }

    std::vector<std::pair<std::string, Clock::time_point>> seen()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }

private:
    void take(const std::string& block)
    {
        const auto now = Clock::now();
        if (block.rfind("event: machine\n", 0) != 0)
            return;
        const QJsonObject m =
            QJsonDocument::fromJson(QByteArray::fromStdString(block.substr(block.find("data: ") + 6)))
                .object();
        const QJsonObject p = m["position"].toObject();
        if (p.isEmpty())
            return;
        // The state a new connection starts with, and the same state told again, are no change.
        const std::string key = reportKey(m["reported"].toString(), p["x"].toDouble(), p["y"].toDouble());
        const bool change = !previous.empty() && key != previous;
        previous = key;
        if (!change)
            return;
        std::lock_guard<std::mutex> guard(lock);
        events.emplace_back(key, now);
    }

    std::atomic<bool> stop{false};
    std::string previous;
    std::thread worker;
    std::mutex lock;
    std::vector<std::pair<std::string, Clock::time_point>> events;
};

void waitUntil(const std::function<bool()>& done, int limitMs = 600000)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > limitMs)
            loop.quit();
    });
    poll.start(1);
    if (!done())
        loop.exec();
}

QByteArray job(int moves)
{
    QByteArray text = "G21\nG90\nM3 S0\n";
    for (int i = 0; i < moves; ++i)
        text += "G1 X" + QByteArray::number((i * 37) % 997 / 10.0) + " Y" +
                QByteArray::number(i % 211 / 10.0) + " S" + QByteArray::number(i % 2 ? 800 : 0) + " F3000\n";
    return text + "M5\n";
}

// The host on a free loopback port, driving the simulated machine.
struct Host
{
    explicit Host(const QString& device)
    {
        IniSettings::setConfig("firmware", "grbl");
        IniSettings::setConfig("laser_off", "M5");
        IniSettings::setConfig("mode", "laser");
        settings.listenPort = 0;
        settings.device = device;
        settings.maxUploadBytes = 100 * 1024 * 1024;
        QString problem;
        token.load(folder.path(), &problem);
        hub = std::make_unique<EventHub>(settings.maxEventClients, settings.clientQueueBytes);
        core = std::make_unique<HostCore>(settings, folder.path(), LinkConfig::read(), hub.get());
        front = std::make_unique<HttpFront>(settings, token, hub.get(), core.get());
        ready = front->bind(&problem);
        if (ready)
            front->start();
    }
    ~Host()
    {
        front.reset();
        core.reset();
    }

    // Runs one job to its end; the lines per second the machine acknowledged.
    double run(const QByteArray& gcode)
    {
        const QString file = QDir(core->uploads().folder()).filePath("bench.gcode");
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(gcode);
        out.close();
        UploadedFile upload;
        upload.path = file;
        upload.kind = UploadedFile::Kind::Gcode;
        upload.name = "bench.gcode";
        upload.suffix = "gcode";
        upload.size = gcode.size();
        const QString id = core->adoptUpload(upload).body["id"].toString();
        core->makeJob(QJsonObject{{"upload", id}});
        waitUntil([this] { return hub->status()["job"].isObject(); });
        auto events = hub->subscribe();
        events->take(std::chrono::milliseconds(0));
        if (core->start(QJsonObject()).status != 202)
            return 0;
        QJsonObject finished;
        QByteArray buffer;
        waitUntil([&] {
            buffer += events->take(std::chrono::milliseconds(0));
            const int at = buffer.indexOf("event: finished\ndata: ");
            if (at < 0)
                return false;
            finished = QJsonDocument::fromJson(buffer.mid(at + 22, buffer.indexOf('\n', at + 22) - at - 22))
                           .object();
            return true;
        });
        hub->unsubscribe(events);
        const double seconds = finished["durationMs"].toDouble() / 1000;
        return finished["ok"].toBool() && seconds > 0 ? finished["commands"].toDouble() / seconds : 0;
    }

    BenchSupport::WorkFolder folder;
    HostSettings settings;
    AccessToken token;
    std::unique_ptr<EventHub> hub;
    std::unique_ptr<HostCore> core;
    std::unique_ptr<HttpFront> front;
    bool ready = false;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

void BM_TenEventClientsDuringAGrblJob(benchmark::State& state)
{
    const QByteArray gcode = job(int(state.range(0)));
    double alone = 0, followed = 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        Machine machine;
        if (!machine.started) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        Host host(machine.simulator->devicePath());
        waitUntil([&] { return host.hub->status()["machine"].toObject()["state"].toString() == "Idle"; },
                  20000);
        if (!host.ready || host.hub->status()["machine"].toObject()["state"].toString() != "Idle") {
            state.SkipWithError("the host did not get the machine ready");
            return;
        }
        // Alternated, so that a slower phase of the computer weighs on both alike.
        for (int round = 0; round < 2; ++round) {
            alone += host.run(gcode);
            std::vector<std::unique_ptr<Follower>> clients;
            for (int i = 0; i < 10; ++i)
                clients.push_back(std::make_unique<Follower>(host.front->port(), host.token.text()));
            waitUntil([&] { return host.hub->clientCount() == 10; }, 20000);
            followed += host.run(gcode);
            for (const auto& client : clients)
                for (const auto& [key, at] : client->seen()) {
                    Clock::time_point sent;
                    if (machine.sentAt(key, at, &sent))
                        latencies.push_back(msSince(sent, at));
                }
        }
    }
    state.counters["lines_per_s_no_clients"] = alone / 2;
    state.counters["lines_per_s_ten_clients"] = followed / 2;
    state.counters["rate_ten_vs_none"] = alone > 0 ? followed / alone : 0;
    state.counters["latency_median_ms"] = percentile(latencies, 0.5);
    state.counters["latency_p90_ms"] = percentile(latencies, 0.9);
    state.counters["latency_samples"] = double(latencies.size());
}

void BM_PageFirstLoad(benchmark::State& state)
{
    Machine machine;
    Host host(machine.simulator->devicePath());
    if (!host.ready) {
        state.SkipWithError("the host cannot listen");
        return;
    }
    const int port = host.front->port();
    qint64 transferred = 0;
    double seconds = 0;
    int loads = 0;
    // A browser's first visit: the page's files need nothing of the host's thread.
    httplib::Client client("127.0.0.1", port);
    client.set_decompress(false);
    for (auto _ : state) {
        transferred = 0;
        const auto start = Clock::now();
        for (const char* path : {"/", "/style.css", "/app.js", "/icon.svg"}) {
            const auto answer = client.Get(path, {{"Accept-Encoding", "gzip, deflate"}});
            if (answer)
                transferred += qint64(answer->body.size());
        }
        seconds += msSince(start, Clock::now()) / 1000;
        ++loads;
    }
    state.counters["first_load_bytes_compressed"] = double(transferred);
    state.counters["page_files_bytes"] = double(PageFiles().totalBytes());
    state.counters["serve_ms"] = loads ? seconds * 1000 / loads : 0;
}

} // namespace

BENCHMARK(BM_TenEventClientsDuringAGrblJob)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PageFirstLoad)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
