// The job session against the firmware simulator, which runs in a thread of its own on a
// pseudo-terminal. Three figures, each with its reference measured in the same run:
// - GRBL character counting on a 115200-baud wire with a 2 ms reply latency, as a share of the
//   wire's line rate and against stop-and-wait on the same wire;
// - commands per second against a machine that answers at once, for both dialects, with the
//   sender's CPU time per command, against a bare write-and-wait loop on the same terminal;
// - resident memory over a 2-million-line job, against the memory after its first tenth;
// - a job streamed while a writer thread is still writing it (each line checked as it goes),
//   commands per second and the sender's CPU time per command, against the same file whole.
#include "BenchSupport.h"
#include "FirmwareSimulator.h"
#include "GrowingFile.h"
#include "JobSession.h"
#include "SerialLink.h"
#include "SimulatorThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <thread>

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

using BenchSupport::waitUntil;

QString writeJob(const QTemporaryDir& dir, int lines, bool raster)
{
    const QString path = dir.filePath(QStringLiteral("job-%1.gcode").arg(lines));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QByteArray text = "G21\nM3 S0\nG1 F3000\n"; // GRBL refuses a G1 before any feed rate
    for (int i = 0; i < lines; ++i) {
        if (raster) // serpentine runs of a picture: a move with the power of the pixel run
            text += "G1 X" + QByteArray::number((i * 37) % 997 / 10.0) + " S" +
                    QByteArray::number(i % 2 ? 255 : 0) + "\n";
        else
            text += "G1 X" + QByteArray::number(i % 300) + "." + QByteArray::number(i % 10) + " Y" +
                    QByteArray::number(i % 211) + "\n";
        if (text.size() > (1 << 20)) {
            out.write(text);
            text.clear();
        }
    }
    out.write(text + "M5\n");
    return path;
}

// A connected session, ready for a job.
struct Rig
{
    Rig(const FirmwareSimulator::Options& options, const LinkSettings& settings) : machine(options)
    {
        session.setSettings(settings);
        if (!machine.started() || !link.open(machine.devicePath()))
            return;
        machine.hostOpened();
        waitUntil([this] { return session.state() == SessionState::Idle; });
        ready = true;
    }

    // Seconds the job took; the summary says whether it went through. With growing, the job is
    // started from it rather than from file.
    double run(const QString& file, JobSummary* summary, const GrowingFilePtr& growing = nullptr)
    {
        bool done = false;
        auto c = QObject::connect(&session, &JobSession::jobFinished, [&](const JobSummary& s) {
            *summary = s;
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        if (growing ? session.startGrowing(growing) : session.start(file))
            waitUntil([&] { return done; });
        QObject::disconnect(c);
        return double(clock.nsecsElapsed()) * 1e-9;
    }

    SimulatorThread machine;
    SerialLink link;
    JobSession session{&link};
    bool ready = false;
};

void BM_GrblCharacterCountingOnTheWire(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const int referenceLines = lines / 10;
    QTemporaryDir dir;
    const QString job = writeJob(dir, lines, true);
    const QString shortJob = writeJob(dir, referenceLines, true);
    FirmwareSimulator::Options options;
    options.dialect = FirmwareSimulator::Dialect::Grbl;
    options.baud = 115200;
    options.replyDelayMs = 2;
    options.keepLines = false;
    double counting = 0, stopAndWait = 0, bytes = 0;
    for (auto _ : state) {
        LinkSettings settings;
        settings.machine.firmwareSetting = Firmware::Grbl;
        Rig streaming(options, settings);
        settings.grblRxBuffer = 1; // one command at a time: stop-and-wait
        Rig waiting(options, settings);
        if (!streaming.ready || !waiting.ready) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        JobSummary a, b;
        const double ts = streaming.run(job, &a);
        const double tw = waiting.run(shortJob, &b);
        if (!a.ok || !b.ok) {
            state.SkipWithError("the job did not go through");
            return;
        }
        counting = a.commands / ts;
        stopAndWait = b.commands / tw;
        bytes = double(QFileInfo(job).size()) / (lines + 4);
    }
    const double wireLines = 115200.0 / 10 / bytes;
    state.counters["lines_per_s"] = counting;
    state.counters["wire_lines_per_s"] = wireLines;
    state.counters["share_of_wire"] = counting / wireLines;
    state.counters["stop_and_wait_lines_per_s"] = stopAndWait;
    state.counters["vs_stop_and_wait"] = counting / stopAndWait;
}

// A bare loop on the same kind of terminal: write a line, wait for its "ok", write the next.
double bareLinesPerSecond(int lines)
{
    SimulatorThread machine{FirmwareSimulator::Options()};
    SerialLink link;
    if (!machine.started() || !link.open(machine.devicePath()))
        return 0;
    int answered = 0;
    QByteArray pending;
    QObject::connect(&link, &SerialLink::received, [&](const QByteArray& bytes) {
        pending += bytes;
        int at;
        while ((at = pending.indexOf("ok\n")) >= 0) {
            pending.remove(0, at + 3);
            if (++answered < lines)
                link.write("G1 X" + QByteArray::number(answered % 300) + " Y1\n");
        }
    });
    QElapsedTimer clock;
    clock.start();
    link.write("G1 X0 Y1\n");
    waitUntil([&] { return answered >= lines; });
    return lines / (double(clock.nsecsElapsed()) * 1e-9);
}

// A machine that answers at once and keeps no record, the dialect the benchmark's first argument.
FirmwareSimulator::Options answeringAtOnce(bool grbl)
{
    FirmwareSimulator::Options options;
    options.dialect = grbl ? FirmwareSimulator::Dialect::Grbl : FirmwareSimulator::Dialect::Marlin;
    options.keepLines = false;
    return options;
}

void BM_CommandsPerSecond(benchmark::State& state)
{
    const int lines = int(state.range(1));
    QTemporaryDir dir;
    const QString job = writeJob(dir, lines, false);
    const FirmwareSimulator::Options options = answeringAtOnce(state.range(0) == 1);
    LinkSettings settings;
    Rig rig(options, settings);
    if (!rig.ready) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    double rate = 0, cpu = 0;
    for (auto _ : state) {
        JobSummary summary;
        const double cpuBefore = threadCpuSeconds();
        const double seconds = rig.run(job, &summary);
        cpu = threadCpuSeconds() - cpuBefore;
        if (!summary.ok) {
            state.SkipWithError("the job did not go through");
            return;
        }
        rate = summary.commands / seconds;
        state.counters["sender_cpu_us_per_command"] = cpu / summary.commands * 1e6;
    }
    const double bare = bareLinesPerSecond(lines / 5);
    state.counters["commands_per_s"] = rate;
    state.counters["bare_loop_lines_per_s"] = bare;
    state.counters["vs_bare_loop"] = rate / bare;
}

void BM_MemoryOverALongJob(benchmark::State& state)
{
    const int lines = int(state.range(0));
    QTemporaryDir dir;
    const QString job = writeJob(dir, lines, true);
    FirmwareSimulator::Options options;
    options.dialect = FirmwareSimulator::Dialect::Grbl;
    options.keepLines = false; // the simulator shares the process: only the sender's memory counts
    LinkSettings settings;
    settings.machine.firmwareSetting = Firmware::Grbl;
    Rig rig(options, settings);
    if (!rig.ready) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        std::int64_t atTenth = 0;
        auto c = QObject::connect(&rig.session, &JobSession::jobProgress, [&](int line, int) {
            if (atTenth == 0 && line >= lines / 10) {
                BenchSupport::resetPeak();
                atTenth = BenchSupport::residentBytes();
            }
        });
        JobSummary summary;
        rig.run(job, &summary);
        QObject::disconnect(c);
        if (!summary.ok) {
            state.SkipWithError("the job did not go through");
            return;
        }
        const std::int64_t peak = BenchSupport::peakResidentBytes();
        state.counters["rss_at_tenth_MB"] = double(atTenth) / (1 << 20);
        state.counters["peak_rss_after_MB"] = double(peak) / (1 << 20);
        state.counters["growth_MB"] = double(peak - atTenth) / (1 << 20);
    }
}

// The writer copies source to a new file a block of lines at a time, publishing after each.
void writeGrowing(const QString& source, const GrowingFilePtr& growing)
{
    QFile in(source);
    QFile out(growing->path());
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        growing->fail(QStringLiteral("cannot copy %1").arg(source));
        return;
    }
    QByteArray block;
    int lines = 0;
    while (!in.atEnd() && !growing->cancelled()) {
        block += in.readLine();
        if (++lines % 1000 == 0 || in.atEnd()) {
            out.write(block);
            out.flush();
            block.clear();
            growing->publish(out.pos());
        }
    }
    growing->finish();
}

void BM_GrowingFileVsWhole(benchmark::State& state)
{
    const int lines = int(state.range(1));
    QTemporaryDir dir;
    const QString job = writeJob(dir, lines, false);
    const FirmwareSimulator::Options options = answeringAtOnce(state.range(0) == 1);
    Rig rig(options, LinkSettings());
    if (!rig.ready) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto _ : state) {
        JobSummary whole, growing;
        double cpu = threadCpuSeconds();
        const double wholeSeconds = rig.run(job, &whole);
        const double wholeCpu = threadCpuSeconds() - cpu;
        auto file = std::make_shared<GrowingFile>(dir.filePath(QStringLiteral("growing.gcode")));
        std::thread writer(writeGrowing, job, file);
        cpu = threadCpuSeconds();
        const double growingSeconds = rig.run(QString(), &growing, file);
        const double growingCpu = threadCpuSeconds() - cpu;
        writer.join();
        if (!whole.ok || !growing.ok || growing.commands != whole.commands) {
            const QString why = QStringLiteral("a job did not go through: %1 / %2 (%3 and %4 commands)")
                                    .arg(whole.reason, growing.reason)
                                    .arg(whole.commands)
                                    .arg(growing.commands);
            state.SkipWithError(why.toUtf8().constData());
            return;
        }
        state.counters["growing_commands_per_s"] = growing.commands / growingSeconds;
        state.counters["whole_commands_per_s"] = whole.commands / wholeSeconds;
        state.counters["rate_vs_whole"] = wholeSeconds / growingSeconds;
        state.counters["growing_cpu_us_per_command"] = growingCpu / growing.commands * 1e6;
        state.counters["whole_cpu_us_per_command"] = wholeCpu / whole.commands * 1e6;
        state.counters["cpu_vs_whole"] = growingCpu / wholeCpu;
    }
}

} // namespace

BENCHMARK(BM_GrblCharacterCountingOnTheWire)
    ->Arg(20000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_CommandsPerSecond)
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_GrowingFileVsWhole)
    ->Args({0, 50000})
    ->Args({1, 50000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_MemoryOverALongJob)->Arg(2000000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
