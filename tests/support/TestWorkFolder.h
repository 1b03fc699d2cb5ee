#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh temporary folder made the working directory for one test; the previous working
// directory comes back when it goes out of scope.
class TestWorkFolder
{
public:
    TestWorkFolder();
    ~TestWorkFolder();

    QString path() const { return dir.path(); }
    QString file(const QString& name) const { return dir.filePath(name); }
    bool isValid() const { return dir.isValid(); }

    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir dir;
    QString previous;
};
