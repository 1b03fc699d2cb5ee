#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryFile>

// A file written under a temporary name in the folder of its final name, which it takes only
// when commit() is called after a complete write; dropped unfinished, it leaves the final name
// as it was. Like QSaveFile, but without the flush to disk before the rename (QSaveFile's own,
// or the one ext4 makes when a rename replaces a file), which costs seconds for a print file
// of hundreds of megabytes.
class StagedFile
{
public:
    explicit StagedFile(const QString& finalName);
    ~StagedFile();

    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file. In a folder where none can be made, an existing writable
    // file is written in place instead, as before.
    bool open();
    QIODevice* device();
    // Gives the written file the final name, with the permissions the final file had (or the
    // usual ones for a new file). False with errorString() when that fails.
    bool commit();
    QString errorString() const;

private:
    QString finalName;
    QTemporaryFile staged;
    QFile direct;
    bool inPlace = false;
    QString problem;
};
