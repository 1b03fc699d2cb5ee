// The job panel's console under a fast stream: a 20,000-line job sent to a simulated GRBL
// machine, the panel shown on the virtual X server and its console fed from the session's
// signals as the window feeds it, with "hide ok" off so every sent command and every "ok"
// reaches the screen. Reference: the same job on the same link with the console not
// connected, in the same run.
// - StreamWithoutConsole: a machine that answers at once, the session alone, no panel at all;
// - StreamWithConsoleShown: rounds that alternate the job with the console connected and the
//   job with it disconnected (the panel still shown), so both see the same load on the machine;
//   the figure is the ratio of their median rates. Run on wires that carry 10,000 and 20,000
//   lines a second, near the stream the console is made for (GRBL's 128-byte buffer and the
//   simulator's whole-millisecond clock keep the rate reached below the wire's: see
//   hidden_commands_per_s), and against a machine that answers at once, where the sender
//   goes as fast as it can and every line the console costs shows.
#include "BenchSupport.h"
#include "FirmwareSimulator.h"
#include "JobMonitor.h"
#include "JobSession.h"
#include "SerialLink.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int rounds = 5;

// The simulated machine in its own thread, so that it answers while the sender's thread paints.
class SimulatorThread
{
public:
    explicit SimulatorThread(FirmwareSimulator::Options options)
    {
        options.stopAfterMs = 3600 * 1000;
        simulator = new FirmwareSimulator(options);
        simulator->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            simulator, [this] { started = simulator->start(); }, Qt::BlockingQueuedConnection);
    }
    ~SimulatorThread()
    {
        QMetaObject::invokeMethod(
            simulator, [this] { delete simulator; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    void hostOpened()
    {
        QMetaObject::invokeMethod(
            simulator, [this] { simulator->hostOpened(); }, Qt::BlockingQueuedConnection);
    }

    QThread thread;
    FirmwareSimulator* simulator = nullptr;
    bool started = false;
};

QString writeJob(const QTemporaryDir& dir, int lines)
{
    const QString path = dir.filePath(QStringLiteral("job-%1.gcode").arg(lines));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    QByteArray text = "G21\nG90\nM4 S0\nG1 F3000\n"; // GRBL refuses a G1 before any feed rate
    for (int i = 0; i < lines; ++i)
        text += "G1 X" + QByteArray::number((i * 37) % 997 / 10.0) + " S" +
                QByteArray::number(i % 2 ? 255 : 0) + "\n";
    out.write(text + "M5\n");
    return path;
}

// A GRBL session connected to a machine that answers every line at once, ready for a job.
struct Rig
{
    explicit Rig(int baud = 0) : machine(options(baud))
    {
        LinkSettings settings;
        settings.machine.firmwareSetting = Firmware::Grbl;
        session.setSettings(settings);
        if (!machine.started || !link.open(machine.simulator->devicePath()))
            return;
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        QObject::connect(&session, &JobSession::stateChanged, &loop, [&loop](SessionState s) {
            if (s == SessionState::Idle)
                loop.quit();
        });
        machine.hostOpened();
        if (session.state() != SessionState::Idle)
            loop.exec();
        ready = session.state() == SessionState::Idle;
    }

    static FirmwareSimulator::Options options(int baud)
    {
        FirmwareSimulator::Options o;
        o.dialect = FirmwareSimulator::Dialect::Grbl;
        o.baud = baud;
        o.keepLines = false; // the simulator shares the process: only the sender's work counts
        return o;
    }

    // Job commands per second, 0 when the job did not go through; the job's time in `seconds`.
    double run(const QString& file, double* seconds)
    {
        JobSummary summary;
        QEventLoop loop;
        auto c = QObject::connect(&session, &JobSession::jobFinished, &loop, [&](const JobSummary& s) {
            summary = s;
            loop.quit();
        });
        QElapsedTimer clock;
        clock.start();
        if (session.start(file))
            loop.exec();
        *seconds = double(clock.nsecsElapsed()) * 1e-9;
        QObject::disconnect(c);
        return summary.ok ? summary.commands / *seconds : 0.0;
    }

    SimulatorThread machine;
    SerialLink link;
    JobSession session{&link};
    bool ready = false;
};

// Counts the paints of a widget, to show the console is drawn while the job runs.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// The longest time the event loop went unserved: a timer that asks for a turn every 2 ms
// records the longest gap between two of its turns. While the loop is busy, no reply is read
// and no command sent.
class StallProbe
{
public:
    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
        });
        clock.start();
        timer.start();
    }
    double longestMs() const { return longest; }

private:
    QTimer timer;
    QElapsedTimer clock;
    double longest = 0;
};

// The console as the window connects it to the session.
std::vector<QMetaObject::Connection> connectConsole(JobSession& session, JobMonitor& monitor)
{
    return {QObject::connect(
                &session, &JobSession::commandSent, &monitor,
                [&monitor](const QString& command, CommandOrigin, int) { monitor.logSent(command); }),
            QObject::connect(&session, &JobSession::replyReceived, &monitor, &JobMonitor::logReply),
            QObject::connect(&session, &JobSession::errorOccurred, &monitor,
                             [&monitor](const QString& text, int) { monitor.logError(text); })};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_StreamWithoutConsole(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString job = writeJob(dir, int(state.range(0)));
    Rig rig;
    if (!rig.ready || job.isEmpty()) {
        state.SkipWithError("no pseudo-terminal or no job file");
        return;
    }
    std::vector<double> rates;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            double seconds = 0;
            const double rate = rig.run(job, &seconds);
            if (rate <= 0) {
                state.SkipWithError("the job did not go through");
                return;
            }
            rates.push_back(rate);
        }
    }
    state.counters["commands_per_s"] = median(rates);
    state.counters["best_commands_per_s"] = *std::max_element(rates.begin(), rates.end());
}

void BM_StreamWithConsoleShown(benchmark::State& state)
{
    QTemporaryDir dir;
    const int lines = int(state.range(0));
    const QString job = writeJob(dir, lines);
    // A wire just fast enough for the asked lines a second (10 bits a byte); 0: no wire at all.
    const int baud = int(state.range(1) * 10 * QFileInfo(job).size() / lines);
    Rig rig(baud);
    if (!rig.ready || job.isEmpty()) {
        state.SkipWithError("no pseudo-terminal or no job file");
        return;
    }
    JobMonitor monitor;
    auto* hideOk = monitor.findChild<QCheckBox*>(QStringLiteral("checkHideOk"));
    auto* console = monitor.findChild<QListView*>(QStringLiteral("consoleView"));
    if (!hideOk || !console) {
        state.SkipWithError("the panel has no console");
        return;
    }
    hideOk->setChecked(false);
    PaintCounter counter;
    console->viewport()->installEventFilter(&counter);
    monitor.resize(700, 900);
    monitor.show();
    QApplication::processEvents();

    std::vector<double> shownRates, hiddenRates;
    double shownStall = 0, hiddenStall = 0;
    int paints = 0;
    double shownSeconds = 0;
    for (auto _ : state) {
        for (int i = 0; i < 2 * rounds; ++i) {
            // Alternating which comes first keeps a warm-up or a neighbour's load from
            // favouring one side.
            const bool shown = (i % 2 == 0) == (i / 2 % 2 == 0);
            std::vector<QMetaObject::Connection> connections;
            if (shown)
                connections = connectConsole(rig.session, monitor);
            counter.paints = 0;
            double seconds = 0;
            double rate = 0;
            {
                StallProbe probe;
                rate = rig.run(job, &seconds);
                double& stall = shown ? shownStall : hiddenStall;
                stall = std::max(stall, probe.longestMs());
            }
            if (shown) {
                paints += counter.paints;
                shownSeconds += seconds;
            }
            for (const auto& c : connections)
                QObject::disconnect(c);
            // What is still waiting is drawn now, outside the measured job.
            monitor.flushConsole();
            monitor.flushConsole();
            QApplication::processEvents();
            if (rate <= 0) {
                state.SkipWithError("the job did not go through");
                return;
            }
            (shown ? shownRates : hiddenRates).push_back(rate);
        }
    }
    const double shownRate = median(shownRates), hiddenRate = median(hiddenRates);
    state.counters["commands_per_s"] = shownRate;
    state.counters["hidden_commands_per_s"] = hiddenRate;
    state.counters["vs_hidden"] = shownRate / hiddenRate;
    state.counters["drop_percent"] = (1 - shownRate / hiddenRate) * 100;
    state.counters["longest_stall_ms"] = shownStall;
    state.counters["hidden_longest_stall_ms"] = hiddenStall;
    state.counters["console_paints_per_s"] = paints / shownSeconds;
    state.counters["console_lines"] = console->model()->rowCount();
    if (baud > 0)
        state.counters["wire_lines_per_s"] = double(baud) / 10 * lines / QFileInfo(job).size();
}

} // namespace

BENCHMARK(BM_StreamWithoutConsole)->Arg(20000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// Lines on wires that carry 10,000 and 20,000 of them a second, and as fast as the sender goes.
BENCHMARK(BM_StreamWithConsoleShown)
    ->Args({20000, 10000})
    ->Args({20000, 20000})
    ->Args({20000, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv, true);
}
