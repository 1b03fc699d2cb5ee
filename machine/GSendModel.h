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
    explicit GSendModel(QObject* parent = nullptr);

    // Opens path and makes one counting pass over it; false when it cannot be opened.
    bool LoadFile(const QString& path);
    // The next command with one "\n", or "end" once the file is used up.
    QString NextCommand();
    // The next command without a line end, and the file line (from 1) it stands on; false
    // once the file is used up.
    bool next(QString* command, int* line);
    void Reset();

    int commands() const { return commandCount; }
    QString currentCommand() const { return current; }
    QString path() const { return fileName; }
    QString errorString() const { return file.errorString(); }
    // From the counting pass: the number of lines, and the line of the first NUL byte (0: none).
    int lines() const { return lineCount; }
    int nulLine() const { return firstNulLine; }

private:
    void scan();
    bool readLine(QByteArray* line);

    QFile file;
    QString fileName;
    QString current;
    QByteArray buffer;
    int position = 0;
    bool skipLineFeed = false; // the last line ended with CR; a LF right after it belongs to it
    int lineNumber = 0;
    int commandCount = 0;
    int lineCount = 0;
    int firstNulLine = 0;
};
