#pragma once

#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>

// Shared pieces of the benchmarks: a photograph-like test picture and memory readings.
namespace BenchSupport {

// A deterministic picture with gradients, texture and hard edges, like a photograph.
QImage photoLike(int width, int height);

// Linux: the resident set now, and the peak since the last resetPeak(), in bytes.
std::int64_t residentBytes();
std::int64_t peakResidentBytes();
void resetPeak();

// Runs the event loop until done() holds, asking every pollMs.
void waitUntil(const std::function<bool()>& done, int pollMs = 1);

// The benchmarks' main: a QApplication (offscreen unless a platform is named), library
// debug output off, then every registered benchmark.
int runBenchmarks(int argc, char** argv, bool needsDisplay = false);

// A temporary folder made the working directory for the benchmark's files.
class WorkFolder
{
public:
    WorkFolder();
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};

} // namespace BenchSupport
