#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

class QIODevice;

// The one way a file is written whole or not at all. The writer fills a temporary file in the
// folder of the final name (through device(), or by temporaryPath() when it only takes a name);
// commit() then puts it in the final name's place in one step, so a reader finds the old file or
// the new one, never a part of either and never no file. A failed or abandoned run leaves the
// final name as it was.
//
// Nothing is flushed to disk before the rename: QSaveFile's flush, or the one ext4 makes when a
// rename replaces a file (its replace-via-rename safeguard), costs seconds for a print file of
// hundreds of megabytes. An existing file is therefore swapped with the new one
// (renameat2's RENAME_EXCHANGE, which ext4 does not flush for) and its old content removed after.
class AtomicOutput
{
public:
    explicit AtomicOutput(const QString& finalPath);
    ~AtomicOutput(); // an uncommitted temporary file is removed

    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Creates the temporary file, open for writing. False, with a sentence naming the final file,
    // when its folder cannot take one.
    bool open(QString* errorText = nullptr);
    // Where the writer puts its output until commit().
    QIODevice* device();
    QString temporaryPath() const;
    QString finalPath() const { return target; }
    // Flushes what device() holds and gives the file the final name, with the permissions the
    // final file had (or the usual ones of a new file). False with a sentence naming the final
    // file when anything failed, a write through device() included.
    bool commit(QString* errorText = nullptr);
    // The reason of the last failure, without the file's name.
    QString errorString() const;

    // A sentence when output is the same file as one of inputs (compared by canonical path,
    // so links and "./" spellings count), else an empty string.
    static QString sameFileError(const QString& output, const QStringList& inputs);

    // Copies source to target whole or not at all. False with a sentence naming the file that
    // could not be read or written.
    static bool copy(const QString& source, const QString& target, QString* errorText = nullptr);

private:
    bool fail(const QString& reason, QString* errorText);

    QString target;
    QTemporaryFile file;
    bool opened = false;
    bool committed = false;
    QString problem;
};
