// Streaming a 100,000-line print file to the firmware simulator, which answers at once over
// a pseudo-terminal from a thread of its own: commands per second and CPU time per command
// on the sender's side. On a 115200-baud link the wire carries about 500 such lines a second.
#include "BenchSupport.h"
#include "CPSerialPort.h"
#include "FirmwareSimulator.h"
#include "FrontEnd.h"
#include "ui_CPSerialPort.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_StreamToSimulator(benchmark::State& state)
{
    const int lines = int(state.range(0));
    QTemporaryDir dir;
    const QString job = dir.filePath("printfile");
    {
        QFile out(job);
        out.open(QIODevice::WriteOnly);
        QByteArray text = "G21\nG90\n";
        for (int i = 0; i < lines; ++i)
            text += "G1 X" + QByteArray::number(i % 300) + "." + QByteArray::number(i % 10) + " Y" +
                    QByteArray::number(i % 211) + "\n";
        out.write(text + "\n;end\n");
    }

    QThread simulatorThread;
    FirmwareSimulator::Options options;
    options.stopAfterMs = 3600 * 1000;
    auto* simulator = new FirmwareSimulator(options);
    simulator->moveToThread(&simulatorThread);
    simulatorThread.start();
    bool started = false;
    QMetaObject::invokeMethod(
        simulator, [&] { started = simulator->start(); }, Qt::BlockingQueuedConnection);
    if (!started) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }

    CPSerialPort panel;
    panel.form()->portCombo->addItem(simulator->devicePath());
    panel.form()->portCombo->setCurrentIndex(panel.form()->portCombo->count() - 1);
    panel.form()->btnConnect->click();
    FrontEnd sender(nullptr, &panel);

    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        sender.SlotPrint(job);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (sender.senderState() == Idle)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        cpu += threadCpuSeconds() - before;
    }
    state.SetItemsProcessed(state.iterations() * (lines + 2));
    state.counters["sender_cpu_us_per_command"] = cpu / double(state.iterations() * (lines + 2)) * 1e6;
    state.counters["commands_per_s"] =
        benchmark::Counter(double(state.iterations() * (lines + 2)), benchmark::Counter::kIsRate);

    panel.form()->btnConnect->click();
    QMetaObject::invokeMethod(
        simulator, [&] { delete simulator; }, Qt::BlockingQueuedConnection);
    simulatorThread.quit();
    simulatorThread.wait();
}

} // namespace

BENCHMARK(BM_StreamToSimulator)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char** argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
