#pragma once

#include <QMetaType>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

// A print file still being written, shared by the work that writes it and the session that
// streams it: the writer appends whole lines to the file and tells how many bytes of it are
// complete; the reader sends up to there and waits for more. The writer ends it with finish()
// or fail(); the reader, or whoever stops the job, asks the writer to stop with cancel().
// Safe from any thread; passed around as a shared pointer, since either side may end first.
class GrowingFile
{
public:
    explicit GrowingFile(QString path) : filePath(std::move(path)) {}

    QString path() const { return filePath; }

    // --- The writer. ---
    // Every byte before completeBytes is written and ends a line.
    void publish(long long completeBytes);
    // The file is whole; the reader may stream it to its end.
    void finish();
    // The making failed: the reader stops the job and shows error (naming the item or file).
    void fail(const QString& error);
    // Asked by the reader; the writer checks it between lines and stops.
    bool cancelled() const;

    // --- The reader. ---
    long long completeBytes() const;
    bool finished() const;
    // Empty while the making goes well.
    QString failure() const;
    void cancel();
    // Blocks until more than seen bytes are complete, the file is finished or failed, or timeoutMs
    // passes; true when something changed. For readers on a thread of their own (the tool).
    bool waitBeyond(long long seen, int timeoutMs) const;

private:
    const QString filePath;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    long long complete = 0;
    bool done = false;
    bool stopAsked = false;
    QString error;
};

using GrowingFilePtr = std::shared_ptr<GrowingFile>;
// Passed in queued calls and signals between threads.
Q_DECLARE_METATYPE(GrowingFilePtr)
