#pragma once

#include "GrowingFile.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

// Reads a G-code file one command at a time for the sender. CR, LF and CR LF all end a line;
// comments ("(...)" and from ";" on) are cut off, blanks around the command are dropped, and lines
// left empty by that, as well as "M109" lines, are skipped. Only one block of the file is held
// in memory, so a file of millions of lines costs no more than a short one. A file still being
// written (openGrowing) is read up to the bytes its writer has published, and a gate may see
// every line before it is used.
class GSendModel : public QObject
{
    Q_OBJECT

public:
    // Where a line of the file begins, to read from there again.
    struct Place
    {
        qint64 offset = 0;
        int linesBefore = 0;
    };

    // Sees each line of the file, without its line end, the first time it is read (comment and
    // blank lines included, in order); a non-empty answer refuses the line: reading stops there.
    using LineGate = std::function<QString(int line, const QByteArray& text)>;

    explicit GSendModel(QObject* parent = nullptr);

    // Opens path and makes one counting pass over it; false when it cannot be opened. With
    // longestCommand above 0 the pass also notes the first command longer than that many bytes
    // (its comments left out, as it goes on the wire): see longCommandLine().
    bool LoadFile(const QString& path, int longestCommand = 0);
    // Opens a file still being written, without a counting pass: lines() stays 0 until the
    // writer has finished it (see countLinesOnceFinished). False when it cannot be opened, unless
    // its writer has published nothing yet: then it is opened with the first bytes published
    // (a file not there by then is refused as its next line, see refusedLine).
    bool openGrowing(const GrowingFilePtr& growing);
    void setLineGate(LineGate lineGate) { gate = std::move(lineGate); }
    // The next command with one "\n", or "end" once the file is used up.
    QString NextCommand();
    // The next command without a line end, and the file line (from 1) it stands on; false
    // once the file is used up, while a growing file has nothing more published, or at a line
    // the gate refused (see usedUp and refusedLine).
    bool next(QString* command, int* line);
    // next() found the end of the file: a growing one finished and read to its last byte.
    bool usedUp() const { return atEnd; }
    // The line the gate refused and its answer; 0 and empty when none was.
    int refusedLine() const { return refusedAt; }
    QString refusal() const { return refusalText; }
    // A growing file that its writer finished gets its lines counted, once; true when lines()
    // holds the total.
    bool countLinesOnceFinished();
    void Reset();
    // Where the command next() returned last begins; seek() to it yields that command again.
    Place lastCommandPlace() const { return lastPlace; }
    bool seek(const Place& place);

    int commands() const { return commandCount; }
    QString currentCommand() const { return current; }
    QString path() const { return fileName; }
    // The file being written that openGrowing opened; null for a whole file.
    const GrowingFilePtr& growingFile() const { return growing; }
    QString errorString() const { return file.errorString(); }
    // From the counting pass: the number of lines, and the line of the first NUL byte (0: none).
    int lines() const { return lineCount; }
    int nulLine() const { return firstNulLine; }
    // The file line of the first command longer than LoadFile's longestCommand, and its length
    // in bytes; 0 when there is none.
    int longCommandLine() const { return longLine; }
    int longCommandLength() const { return longLength; }

private:
    bool open(const QString& path, QIODevice::OpenMode mode);
    void scan(QIODevice& from, int longestCommand);
    bool readLine(QByteArray* line);

    QFile file;
    GrowingFilePtr growing; // null for a whole file
    LineGate gate;
    int gatedThrough = 0; // the lines the gate has seen
    int refusedAt = 0;
    QString refusalText;
    bool atEnd = false;
    bool linesCounted = true;
    QString fileName;
    QString current;
    QByteArray buffer;
    int position = 0;
    qint64 bufferOffset = 0; // where buffer[0] stands in the file
    qint64 lineBeginsAt = 0; // where the line readLine returned last begins
    Place lastPlace;
    bool skipLineFeed = false; // the last line ended with CR; a LF right after it belongs to it
    int lineNumber = 0;
    int commandCount = 0;
    int lineCount = 0;
    int firstNulLine = 0;
    int longLine = 0;
    int longLength = 0;
};
