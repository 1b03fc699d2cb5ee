/*
 * Splits G-code bytes into lines and hands each line to the sinks. Chunks may cut a line anywhere:
 * pending carries the unfinished part, overlong drops a line past longestLine, and afterCr joins a
 * CR LF split across two chunks. Each line goes first as text to the sinks that read it, then
 * through the interpreter as a step to every sink. finish flushes the last line and closes the
 * sinks. file and text are the two ways to drive feed and finish.
 */
#include "GcodeScan.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>
#include <vector>

GcodeScan::GcodeScan(const GcodeReadSettings& settings, const QVector<GcodeStepSink*>& sinks)
    : interpreter(settings), sinks(sinks)
{
    // Which sinks read text is asked once, here, not once per line.
    for (GcodeStepSink* sink : sinks) {
        if (sink->readsText())
            textSinks << sink;
    }
}

void GcodeScan::line(const char* begin, const char* end)
{
    ++lineCount;
    for (GcodeStepSink* sink : textSinks)
        sink->text(lineCount, begin, end);
    const GcodeStep step = interpreter.read(begin, end);
    for (GcodeStepSink* sink : sinks)
        sink->step(lineCount, step);
}

void GcodeScan::tooLong()
{
    ++lineCount;
    GcodeStep step;
    step.from = step.to = interpreter.position();
    step.toolOn = interpreter.toolOn();
    step.skip = GcodeStep::Skip::Malformed;
    for (GcodeStepSink* sink : sinks)
        sink->step(lineCount, step);
}

void GcodeScan::feed(const char* data, qint64 size)
{
    const char* p = data;
    const char* const end = data + size;
    // A CR that ended the previous chunk and an LF that starts this one make a single line end.
    // For example, "G1\r" then "\nG0" gives two lines, not three.
    if (afterCr && p < end) {
        if (*p == '\n')
            ++p;
        afterCr = false;
    }
    // Most files have no CR at all; then the search for one is left out.
    const bool anyCr = std::memchr(p, '\r', size_t(end - p)) != nullptr;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = lf ? lf : end;
        // The CR search stops at the LF, so in "A\rB\n" the line ends at the CR, and "B" becomes a
        // line of its own.
        const char* cr = anyCr ? static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p))) : nullptr;
        const char* terminator = cr ? cr : lf;
        if (!terminator) {
            // The rest is the start of a line that the next chunk finishes.
            if (!overlong && pending.size() + (end - p) > longestLine) {
                overlong = true;
                pending.clear();
            }
            if (!overlong)
                pending.append(p, int(end - p));
            return;
        }
        if (overlong) {
            overlong = false;
            tooLong();
        } else if (!pending.isEmpty()) {
            if (pending.size() + (terminator - p) > longestLine) {
                tooLong();
            } else {
                pending.append(p, int(terminator - p));
                line(pending.constData(), pending.constData() + pending.size());
            }
            pending.clear();
        } else {
            // A line lying wholly inside the chunk goes to the sinks without copying.
            line(p, terminator);
        }
        p = terminator + 1;
        // A CR directly followed by an LF takes both characters. A CR at the very end of the chunk
        // leaves its LF to be taken from the next chunk.
        if (*terminator == '\r') {
            if (p < end && *p == '\n')
                ++p;
            else if (p == end)
                afterCr = true;
        }
    }
}

void GcodeScan::finish()
{
    // A last line without a line end is still read. After a final newline, pending is empty, so no
    // extra line is counted.
    if (overlong)
        tooLong();
    else if (!pending.isEmpty())
        line(pending.constData(), pending.constData() + pending.size());
    overlong = false;
    pending.clear();
    for (GcodeStepSink* sink : sinks)
        sink->finish(lineCount);
}

bool GcodeScan::file(const QString& path, const GcodeReadSettings& settings,
                     const QVector<GcodeStepSink*>& sinks, QString* error, const Progress& progress)
{
    QFile in(path);
    // Unbuffered: the blocks go straight from the system into ours.
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error =
                QCoreApplication::translate("GcodeScan", "Cannot read %1: %2").arg(path, in.errorString());
        return false;
    }
    const qint64 total = in.size();
    // The file is read in 4 MiB blocks.
    constexpr qint64 blockSize = 4 << 20;
    std::vector<char> block(static_cast<size_t>(blockSize));
    GcodeScan scan(settings, sinks);
    qint64 done = 0;
    for (;;) {
        const qint64 n = in.read(block.data(), blockSize);
        if (n < 0) {
            if (error)
                *error = QCoreApplication::translate("GcodeScan", "Cannot read %1: %2")
                             .arg(path, in.errorString());
            return false;
        }
        if (n == 0)
            break;
        scan.feed(block.data(), n);
        done += n;
        // Progress is asked after each block. Stopping here skips finish, so the sinks never
        // receive their finish call.
        if (progress && !progress(done, total)) {
            if (error)
                error->clear();
            return false;
        }
    }
    scan.finish();
    return true;
}

void GcodeScan::text(const QByteArray& gcode, const GcodeReadSettings& settings,
                     const QVector<GcodeStepSink*>& sinks)
{
    GcodeScan scan(settings, sinks);
    // The whole text is fed as one chunk.
    scan.feed(gcode.constData(), gcode.size());
    scan.finish();
}
