#include "AtomicOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("AtomicOutput", text);
}

} // namespace

AtomicOutput::AtomicOutput(const QString& finalPath) : target(finalPath) {}

AtomicOutput::~AtomicOutput()
{
    if (file && !committed)
        file->remove();
}

bool AtomicOutput::open(QString* errorText)
{
    const QFileInfo info(target);
    file = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                            QStringLiteral(".XXXXXX"));
    file->setAutoRemove(false); // removed by the destructor unless committed
    if (!file->open()) {
        if (errorText)
            *errorText = tr("Cannot write %1: %2").arg(target, file->errorString());
        file.reset();
        return false;
    }
    // Readable as an ordinary new file would be; the writer reopens it by name.
    file->setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    file->close();
    return true;
}

QString AtomicOutput::temporaryPath() const
{
    return file ? file->fileName() : QString();
}

bool AtomicOutput::commit(QString* errorText)
{
    if (!file)
        return false;
    // rename() replaces the final name in one step: a reader sees the old file or the new one.
    if (std::rename(QFile::encodeName(file->fileName()).constData(), QFile::encodeName(target).constData()) !=
        0) {
        if (errorText)
            *errorText = tr("Cannot write %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    committed = true;
    return true;
}

QString AtomicOutput::sameFileError(const QString& output, const QStringList& inputs)
{
    const QString out = QFileInfo(output).canonicalFilePath();
    if (out.isEmpty())
        return QString(); // does not exist yet: it cannot be an input
    for (const QString& input : inputs) {
        if (!input.isEmpty() && QFileInfo(input).canonicalFilePath() == out)
            return tr("%1 is also an input; choose another output file").arg(output);
    }
    return QString();
}
