#pragma once

#include "GcodeInterpreter.h"
#include "GcodeStep.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

// Takes the steps of a G-code file line by line; the estimate, the preview and the sanity
// check are such consumers, so that one reading pass can serve them all.
class GcodeStepSink
{
public:
    virtual ~GcodeStepSink() = default;
    // Called for every line of the file in order, numbered from 1, comments and blank lines
    // included, so that line numbers are those an editor shows.
    virtual void step(qint64 line, const GcodeStep& step) = 0;
    // Called once after the last line, with the number of lines.
    virtual void finish(qint64 lines) { Q_UNUSED(lines); }
    // A sink that reads the words itself says so: it is then handed each line's text, without
    // its line end, just before the line's step. A line too long to hold (see GcodeScan) comes
    // as its step alone.
    virtual bool readsText() const { return false; }
    virtual void text(qint64 line, const char* begin, const char* end)
    {
        Q_UNUSED(line);
        Q_UNUSED(begin);
        Q_UNUSED(end);
    }
};

// Splits G-code text into lines (LF, CR LF and a lone CR all end one), runs each through a
// GcodeInterpreter and hands the steps to the sinks. The text may arrive in chunks of any
// size; memory stays flat, since no more than one line is ever carried between chunks and a
// line longer than longestLine is skipped as malformed.
class GcodeScan
{
public:
    static constexpr int longestLine = 64 * 1024;

    GcodeScan(const GcodeReadSettings& settings, const QVector<GcodeStepSink*>& sinks);

    void feed(const char* data, qint64 size);
    // Reads the last line, also without a line end, and tells the sinks the end.
    void finish();

    qint64 lines() const { return lineCount; }

    // Returns false when the scan should stop.
    using Progress = std::function<bool(qint64 bytesRead, qint64 bytesTotal)>;

    // Reads a whole file through the sinks in large blocks. Returns false with a reason naming
    // the file when it cannot be read, or when progress asked to stop (error then empty).
    static bool file(const QString& path, const GcodeReadSettings& settings,
                     const QVector<GcodeStepSink*>& sinks, QString* error,
                     const Progress& progress = Progress());
    static void text(const QByteArray& gcode, const GcodeReadSettings& settings,
                     const QVector<GcodeStepSink*>& sinks);

private:
    void line(const char* begin, const char* end);
    void tooLong();

    GcodeInterpreter interpreter;
    QVector<GcodeStepSink*> sinks;
    QVector<GcodeStepSink*> textSinks; // those of sinks that read the text
    qint64 lineCount = 0;
    QByteArray pending;    // the unfinished line of the previous chunk
    bool overlong = false; // the unfinished line is being dropped
    bool afterCr = false;  // the previous chunk ended in CR: a LF first in this one belongs to it
};
