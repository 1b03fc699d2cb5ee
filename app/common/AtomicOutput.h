#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryFile;

// An output file written whole or not at all: the writer fills a temporary file in the same
// folder, and only commit() renames it over the final name. A failed or abandoned run leaves
// an existing file at the final name as it was.
class AtomicOutput
{
public:
    explicit AtomicOutput(const QString& finalPath);
    ~AtomicOutput(); // removes the temporary file unless it was committed

    // Creates the temporary file. False, with a sentence naming the final file, when the
    // folder cannot take it.
    bool open(QString* errorText);
    // Where the writer puts its output until commit().
    QString temporaryPath() const;
    QString finalPath() const { return target; }
    // Renames the temporary file over the final name.
    bool commit(QString* errorText);

    // A sentence when output is the same file as one of inputs (compared by canonical path,
    // so links and "./" spellings count), else an empty string.
    static QString sameFileError(const QString& output, const QStringList& inputs);

private:
    QString target;
    std::unique_ptr<QTemporaryFile> file;
    bool committed = false;
};
