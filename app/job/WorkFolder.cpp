/*
 * Chooses the work folder and enters it. location() prefers the override variable over the
 * per-user data folder. enter() creates the folder, makes it current and proves it writable, and
 * each failure gives one sentence.
 */
#include "WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

QString WorkFolder::location()
{
    const QString fromEnvironment = qEnvironmentVariable(overrideVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool WorkFolder::enter(const QString& path, QString* errorText)
{
    auto fail = [&](const QString& reason) {
        // errorText may be null, and then only the false return tells of the failure.
        if (errorText)
            *errorText = QCoreApplication::translate("WorkFolder", "Cannot use the work folder \"%1\": %2.")
                             .arg(QDir::toNativeSeparators(path), reason);
        return false;
    };

    if (path.isEmpty())
        return fail(QCoreApplication::translate("WorkFolder", "no folder could be determined"));

    const QFileInfo info(path);
    // A file at the path is refused rather than replaced.
    if (info.exists() && !info.isDir())
        return fail(QCoreApplication::translate("WorkFolder", "a file of that name is in the way"));
    if (!info.exists() && !QDir().mkpath(path))
        return fail(QCoreApplication::translate("WorkFolder", "the folder could not be created"));
    if (!QDir::setCurrent(path))
        return fail(QString::fromLocal8Bit(std::strerror(errno)));

    // The settings and work files are written here; find out now rather than on the first edit.
    QTemporaryFile probe(QStringLiteral("./.write-probe-XXXXXX"));
    // The relative name lands in the folder just made current, and QTemporaryFile removes the
    // probe when it goes out of scope.
    if (!probe.open())
        return fail(QCoreApplication::translate("WorkFolder", "the folder is not writable (%1)")
                        .arg(probe.errorString()));
    return true;
}
