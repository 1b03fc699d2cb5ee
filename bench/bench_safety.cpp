// The stream's safety against the window and the stop, each figure beside its reference taken in
// the same run. The firmware simulator runs on a thread of its own, on a 115200-baud wire, its
// moves timed so that the machine and not the wire sets the pace; the job session runs on its
// own thread as in the window.
// - The window's (main) thread blocked for 1 s every 5 s during a GRBL job, against the same job
//   unblocked: the line rate, and how often the machine's planner ran dry in the middle of the
//   job (starvation, as the simulator counts it).
// - The safe stop's latency, from Cancel (the window) or Ctrl-C (the tool) to the off-command on
//   the wire: GRBL counted from the moment its feed hold completed, Marlin from the request,
//   against the 50 ms bound and the time one job line takes on the wire.
#include "BenchSupport.h"
#include "SimulatorThread.h"
#include "ThreadedSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <functional>

namespace {

constexpr int baud = 115200;

// Runs the event loop until done() holds or ms pass; false on the time limit.
bool runUntil(const std::function<bool()>& done, int ms = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// A serpentine of 0.6 mm moves at 100 mm/s: 6 ms each on the machine, against about 1.8 ms for
// a line on the wire, so the wire keeps ahead and the planner's 16 moves hold about 100 ms. (With
// shorter moves the simulator's own thread, descheduled on a busy two-core machine, starves its
// planner now and then in the unblocked run as much as in the blocked one.)
QString writeJob(const QTemporaryDir& dir, int lines)
{
    const QString path = dir.filePath(QStringLiteral("job-%1.gcode").arg(lines));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QByteArray text = "G21\nG90\nM3 S255\n";
    for (int i = 0; i < lines; ++i) {
        const int row = i / 100, column = row % 2 ? 99 - i % 100 : i % 100;
        text += "G1 X" + QByteArray::number(column * 0.6, 'f', 1) + " Y" +
                QByteArray::number(row * 0.6, 'f', 1) + " F6000\n";
    }
    out.write(text + "M5\n");
    return path;
}

double lineOnTheWireMs(const QString& job)
{
    QFile f(job);
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll();
    return double(text.size()) / text.count('\n') * 10 * 1000 / baud;
}

// The simulated machine and a session connected to it through the front the window uses.
struct Station
{
    explicit Station(FirmwareSimulator::Dialect dialect) : machine(options(dialect))
    {
        LinkSettings settings;
        settings.machine.firmwareSetting =
            dialect == FirmwareSimulator::Dialect::Grbl ? Firmware::Grbl : Firmware::Marlin;
        settings.machine.laserOffSetting = QStringLiteral("M5");
        session.setSettings(settings);
        QObject::connect(&session, &ThreadedSession::jobFinished, [this](const JobSummary& s) {
            summary = s;
            finished = true;
        });
        if (!machine.started())
            return;
        session.openPort(machine.devicePath());
        if (!runUntil([this] { return session.portOpen(); }, 10000))
            return;
        machine.hostOpened();
        ready = runUntil([this] { return session.state() == SessionState::Idle; }, 10000);
    }

    static FirmwareSimulator::Options options(FirmwareSimulator::Dialect dialect)
    {
        FirmwareSimulator::Options o;
        o.dialect = dialect;
        o.baud = baud;
        o.timedMoves = true;
        return o;
    }

    void start(const QString& job)
    {
        finished = false;
        session.start(job);
    }

    int commands()
    {
        int count = 0;
        machine.call([&count](FirmwareSimulator& s) { count = s.commandCount(); });
        return count;
    }

    SimulatorThread machine;
    ThreadedSession session;
    JobSummary summary;
    bool finished = false;
    bool ready = false;
};

struct StreamFigures
{
    double linesPerSecond = 0;
    int starvations = 0;
    double longestStarvationMs = 0;
    int blocks = 0;
    bool ok = false;
};

// Streams the job; with blockMs above 0 the main thread stands still that long every 5 s.
StreamFigures stream(const QString& job, int blockMs)
{
    Station station(FirmwareSimulator::Dialect::Grbl);
    StreamFigures f;
    if (!station.ready)
        return f;
    station.start(job);
    while (!station.finished) {
        runUntil([&] { return station.finished; }, 5000 - blockMs);
        if (station.finished || blockMs <= 0)
            continue;
        QElapsedTimer blocked;
        blocked.start();
        while (blocked.elapsed() < blockMs) {
            // the window's thread busy: none of its events is handled
        }
        ++f.blocks;
    }
    f.ok = station.summary.ok;
    // The session's own clock: the main thread may have seen the end late.
    f.linesPerSecond = station.summary.commands / (double(station.summary.durationMs) / 1000);
    station.machine.call([&f](FirmwareSimulator& s) {
        f.starvations = s.machine().starvations();
        f.longestStarvationMs = double(s.machine().longestStarvationNs()) / 1e6;
    });
    return f;
}

void BM_GrblStreamWithTheWindowBlocked(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString job = writeJob(dir, int(state.range(0)));
    StreamFigures free, blocked;
    for (auto _ : state) {
        free = stream(job, 0);
        blocked = stream(job, 1000);
        if (!free.ok || !blocked.ok) {
            state.SkipWithError("the job did not go through");
            return;
        }
    }
    state.counters["lines_per_s_unblocked"] = free.linesPerSecond;
    state.counters["lines_per_s_blocked"] = blocked.linesPerSecond;
    state.counters["rate_vs_unblocked"] = blocked.linesPerSecond / free.linesPerSecond;
    state.counters["window_blocks_1s"] = blocked.blocks;
    state.counters["starvations_blocked"] = blocked.starvations;
    state.counters["starvations_unblocked"] = free.starvations;
    state.counters["longest_starvation_ms"] = std::max(free.longestStarvationMs, blocked.longestStarvationMs);
}

// When the last off-command reached the machine and the last feed hold completed, on its clock.
void offAndHold(FirmwareSimulator& s, qint64* offArrived, qint64* holdDone)
{
    const QList<QByteArray> lines = s.received();
    const QList<qint64> times = s.receivedTimes();
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i] == "M5")
            *offArrived = times[i];
    const QList<qint64> holds = s.machine().holdsCompletedNs();
    *holdDone = holds.isEmpty() ? -1 : holds.last();
}

struct Latency
{
    double fromRequestMs = 0;
    double fromHoldMs = 0; // GRBL: from the completed hold
};

// One stop in the middle of a job; cancel() asks for it and returns when it was asked, on the
// simulator's clock.
Latency stopOnce(Station& station, const QString& job, const std::function<qint64()>& ask)
{
    station.start(job);
    runUntil([&] { return station.commands() > 200; });
    const qint64 asked = ask();
    runUntil([&] { return station.finished; });
    qint64 offArrived = -1, holdDone = -1;
    station.machine.call([&](FirmwareSimulator& s) { offAndHold(s, &offArrived, &holdDone); });
    Latency l;
    l.fromRequestMs = double(offArrived - asked) / 1e6;
    l.fromHoldMs = holdDone >= 0 ? double(offArrived - holdDone) / 1e6 : l.fromRequestMs;
    return l;
}

void report(benchmark::State& state, const QList<Latency>& stops, const QString& job, bool grbl)
{
    QList<double> latencies;
    double worstTotal = 0;
    for (const Latency& l : stops) {
        latencies << (grbl ? l.fromHoldMs : l.fromRequestMs);
        worstTotal = std::max(worstTotal, l.fromRequestMs);
    }
    std::sort(latencies.begin(), latencies.end());
    const double worst = latencies.isEmpty() ? 0 : latencies.last();
    state.counters["stops"] = stops.size();
    state.counters["median_latency_ms"] = latencies.isEmpty() ? 0 : latencies[latencies.size() / 2];
    state.counters["worst_latency_ms"] = worst;
    state.counters["worst_from_request_ms"] = worstTotal;
    state.counters["bound_ms"] = 50;
    state.counters["latency_vs_bound"] = worst / 50;
    state.counters["line_on_wire_ms"] = lineOnTheWireMs(job);
}

void BM_SafeStopLatencyFromCancel(benchmark::State& state)
{
    const bool grbl = state.range(0) == 1;
    QTemporaryDir dir;
    const QString job = writeJob(dir, 2000);
    Station station(grbl ? FirmwareSimulator::Dialect::Grbl : FirmwareSimulator::Dialect::Marlin);
    if (!station.ready) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    QList<Latency> stops;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i)
            stops << stopOnce(station, job, [&station] {
                qint64 now = 0;
                station.machine.call([&now](FirmwareSimulator& s) { now = s.clockNs(); });
                station.session.cancel();
                return now;
            });
    }
    report(state, stops, job, grbl);
}

// Ctrl-C to the command-line tool, which streams to the simulator.
void BM_SafeStopLatencyFromCtrlC(benchmark::State& state)
{
    const bool grbl = state.range(0) == 1;
    QTemporaryDir dir;
    const QString job = writeJob(dir, 2000);
    // The tool's settings: the laser switched off with "M5" on both firmwares.
    QFile config(dir.filePath(QStringLiteral("Config.ini")));
    config.open(QIODevice::WriteOnly);
    config.write("[Zupeta]\nlaser_off=M5\nmode=laser\n");
    config.close();
    QList<Latency> stops;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            SimulatorThread machine(Station::options(grbl ? FirmwareSimulator::Dialect::Grbl
                                                          : FirmwareSimulator::Dialect::Marlin));
            machine.call([](FirmwareSimulator& s) { s.sendBanner(); });
            QProcess tool;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QUORVEXWORKSHOP_WORKDIR", dir.path());
            tool.setProcessEnvironment(env);
            tool.start(QStringLiteral(QUORVEX_CLI), {"stream", job, "--port", machine.devicePath(),
                                                     "--firmware", grbl ? "grbl" : "marlin"});
            if (!tool.waitForStarted()) {
                state.SkipWithError("the tool did not start");
                return;
            }
            auto commands = [&machine] {
                int count = 0;
                machine.call([&count](FirmwareSimulator& s) { count = s.commandCount(); });
                return count;
            };
            runUntil([&] { return commands() > 200; });
            qint64 asked = 0;
            machine.call([&asked](FirmwareSimulator& s) { asked = s.clockNs(); });
            ::kill(pid_t(tool.processId()), SIGINT);
            runUntil([&] { return tool.state() == QProcess::NotRunning; });
            qint64 offArrived = -1, holdDone = -1;
            machine.call([&](FirmwareSimulator& s) { offAndHold(s, &offArrived, &holdDone); });
            Latency l;
            l.fromRequestMs = double(offArrived - asked) / 1e6;
            l.fromHoldMs = holdDone >= 0 ? double(offArrived - holdDone) / 1e6 : l.fromRequestMs;
            stops << l;
        }
    }
    report(state, stops, job, grbl);
}

} // namespace

BENCHMARK(BM_GrblStreamWithTheWindowBlocked)
    ->Arg(4000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_SafeStopLatencyFromCancel)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_SafeStopLatencyFromCtrlC)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
