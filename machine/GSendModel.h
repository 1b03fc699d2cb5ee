#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QTextStream>

// Reads a G-code file one command at a time for the sender: comment and blank lines are
// skipped, end-of-line comments cut off, "M109" lines dropped, and "end" once it is used up.
class GSendModel : public QObject
{
    Q_OBJECT

public:
    explicit GSendModel(QObject* parent = nullptr);

    void LoadFile(const QString& path);
    QString NextCommand();
    void Reset();

    int commands() const { return commandCount; }
    QString currentCommand() const { return current; }

private:
    void countCommands();

    QFile file;
    QString fileName;
    QTextStream stream;
    QString current;
    int commandCount = 0;
};
