#include "StagedFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

StagedFile::StagedFile(const QString& name)
    : finalName(name), staged(QFileInfo(name).absolutePath() + QStringLiteral("/.") +
                              QFileInfo(name).fileName() + QStringLiteral(".XXXXXX")),
      direct(name)
{
}

StagedFile::~StagedFile() = default; // an uncommitted temporary file removes itself

bool StagedFile::open()
{
    if (staged.open())
        return true;
    problem = staged.errorString();
    const QFileInfo target(finalName);
    if (!target.exists() || !target.isWritable())
        return false;
    inPlace = true;
    if (direct.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    problem = direct.errorString();
    return false;
}

QIODevice* StagedFile::device()
{
    return inPlace ? static_cast<QIODevice*>(&direct) : &staged;
}

bool StagedFile::commit()
{
    if (inPlace) {
        const bool ok = direct.flush() && direct.error() == QFileDevice::NoError;
        direct.close();
        if (!ok)
            problem = direct.errorString();
        return ok;
    }
    if (!staged.flush() || staged.error() != QFileDevice::NoError) {
        problem = staged.errorString();
        return false;
    }
    const QFileInfo target(finalName);
    staged.setPermissions(target.exists()
                              ? target.permissions()
                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    staged.close();
    // The final name goes first, then the file takes it: renaming over an existing file makes
    // ext4 write the new one out before the rename (its replace-via-rename safeguard), which
    // doubled the time of a large print file. Meanwhile the name is absent, never half-written.
    std::remove(QFile::encodeName(finalName).constData());
    if (std::rename(QFile::encodeName(staged.fileName()).constData(),
                    QFile::encodeName(finalName).constData()) != 0) {
        problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    staged.setAutoRemove(false);
    return true;
}

QString StagedFile::errorString() const
{
    if (!problem.isEmpty())
        return problem;
    return inPlace ? direct.errorString() : staged.errorString();
}
