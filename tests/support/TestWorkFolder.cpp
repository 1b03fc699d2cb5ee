/*
 * Makes a fresh temporary folder the working directory for the object's life and restores the
 * previous one afterwards. write leaves the file unwritten and read returns empty bytes when the
 * file cannot be opened.
 */
#include "TestWorkFolder.h"

#include <QDir>
#include <QFile>

TestWorkFolder::TestWorkFolder() : previous(QDir::currentPath())
{
    QDir::setCurrent(dir.path());
}

TestWorkFolder::~TestWorkFolder()
{
    QDir::setCurrent(previous);
}

void TestWorkFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TestWorkFolder::read(const QString& name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
