#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

// Reads a G-code file one command at a time for the sender. CR, LF and CR LF all end a line;
// comments ("(...)" and from ";" on) are cut off, blanks around the command are dropped, and lines
// left empty by that, as well as "M109" lines, are skipped. Only one block of the file is held
// in memory, so a file of millions of lines costs no more than a short one.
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

    explicit GSendModel(QObject* parent = nullptr);

    // Opens path and makes one counting pass over it; false when it cannot be opened. With
    // longestCommand above 0 the pass also notes the first command longer than that many bytes
    // (its comments left out, as it goes on the wire): see longCommandLine().
    bool LoadFile(const QString& path, int longestCommand = 0);
    // The next command with one "\n", or "end" once the file is used up.
    QString NextCommand();
    // The next command without a line end, and the file line (from 1) it stands on; false
    // once the file is used up.
    bool next(QString* command, int* line);
    void Reset();
    // Where the command next() returned last begins; seek() to it yields that command again.
    Place lastCommandPlace() const { return lastPlace; }
    bool seek(const Place& place);

    int commands() const { return commandCount; }
    QString currentCommand() const { return current; }
    QString path() const { return fileName; }
    QString errorString() const { return file.errorString(); }
    // From the counting pass: the number of lines, and the line of the first NUL byte (0: none).
    int lines() const { return lineCount; }
    int nulLine() const { return firstNulLine; }
    // The file line of the first command longer than LoadFile's longestCommand, and its length
    // in bytes; 0 when there is none.
    int longCommandLine() const { return longLine; }
    int longCommandLength() const { return longLength; }

private:
    void scan(int longestCommand);
    bool readLine(QByteArray* line);

    QFile file;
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
