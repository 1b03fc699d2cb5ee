/*
 * Writes a file through a hidden temporary twin in the same folder and moves it over the target
 * only at commit, so readers see either the old file or the complete new one. open creates the
 * temporary and device is written to. commit flushes, copies permissions and renames. If commit is
 * never reached, the destructor removes the temporary. Each failure keeps its reason for
 * errorString and can fill a sentence naming the target; copy and sameFileError build on this for
 * whole-file copies and output checks.
 */
#include "AtomicOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("AtomicOutput", text);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// For /out/job.gcode the temporary is /out/.job.gcode.XXXXXX, with the Xs filled in at open; being
// in the same folder keeps the rename on one file system.
AtomicOutput::AtomicOutput(const QString& finalPath)
    : target(finalPath), file(QFileInfo(finalPath).absolutePath() + QStringLiteral("/.") +
                              QFileInfo(finalPath).fileName() + QStringLiteral(".XXXXXX"))
{
}

AtomicOutput::~AtomicOutput()
{
    if (opened && !committed)
        file.remove();
}

bool AtomicOutput::fail(const QString& reason, QString* errorText)
{
    problem = reason;
    if (errorText)
        *errorText = tr("Cannot write %1: %2").arg(target, reason);
    return false;
}

bool AtomicOutput::open(QString* errorText)
{
    if (!file.open())
        return fail(file.errorString(), errorText);
    opened = true;
    return true;
}

QIODevice* AtomicOutput::device()
{
    return &file;
}

QString AtomicOutput::temporaryPath() const
{
    return opened ? file.fileName() : QString();
}

QString AtomicOutput::errorString() const
{
    return problem.isEmpty() ? file.errorString() : problem;
}

bool AtomicOutput::commit(QString* errorText)
{
    if (!opened)
        return fail(problem.isEmpty() ? tr("the file was never opened") : problem, errorText);
    // A second commit does nothing and succeeds.
    if (committed)
        return true;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(file.errorString(), errorText);
    const QFileInfo existing(target);
    // A replaced file keeps its permissions; a new one gets owner read-write and read for everyone
    // else.
    file.setPermissions(existing.exists()
                            ? existing.permissions()
                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    file.close();
    const QByteArray from = QFile::encodeName(file.fileName());
    const QByteArray to = QFile::encodeName(target);
    // An existing file trades places with the new one; the old content, now under the
    // temporary name, goes after. Where the file system cannot swap, a plain rename replaces it
    // (and refuses a folder, which is never swapped away).
    if (existing.isFile() &&
        ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        committed = true;
        file.setAutoRemove(false);
        std::remove(from.constData());
        return true;
    }
    if (std::rename(from.constData(), to.constData()) != 0)
        return fail(systemError(), errorText);
    committed = true;
    file.setAutoRemove(false);
    return true;
}

QString AtomicOutput::sameFileError(const QString& output, const QStringList& inputs)
{
    const QString out = QFileInfo(output).canonicalFilePath();
    if (out.isEmpty())
        return QString(); // does not exist yet: it cannot be an input
    for (const QString& input : inputs) {
        // Canonical paths resolve symbolic links and relative names, so two spellings of one file
        // match.
        if (!input.isEmpty() && QFileInfo(input).canonicalFilePath() == out)
            return tr("%1 is also an input; choose another output file").arg(output);
    }
    return QString();
}

bool AtomicOutput::copy(const QString& source, const QString& target, QString* errorText)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = tr("Cannot read %1: %2").arg(source, in.errorString());
        return false;
    }
    AtomicOutput out(target);
    if (!out.open(errorText))
        return false;
    for (;;) {
        const QByteArray block = in.read(1 << 20);
        // read returns empty both at the end and on error; the check after the loop tells the two
        // apart.
        if (block.isEmpty())
            break;
        if (out.device()->write(block) != block.size()) {
            if (errorText)
                *errorText = tr("Cannot write %1: %2").arg(target, out.device()->errorString());
            // Returning without commit lets the destructor of out delete the half-written
            // temporary.
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = tr("Cannot read %1: %2").arg(source, in.errorString());
        return false;
    }
    // An empty source commits an empty target.
    return out.commit(errorText);
}
