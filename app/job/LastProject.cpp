/*
 * Reads, checks, stores and clears the last project's path under key in work's Config.ini.
 */
#include "LastProject.h"

#include "IniSettings.h"

#include <QFileInfo>
#include <QSettings>

namespace LastProject {

namespace {

QString configOf(const QDir& work)
{
    return work.filePath(IniSettings::configFile);
}

} // namespace

QString stored(const QDir& work)
{
    return IniSettings::read(configOf(work), IniSettings::configGroup, key).toString();
}

QString offered(const QDir& work)
{
    const QString path = stored(work);
    const QFileInfo info(path);
    // Empty when nothing is stored or the stored path is no longer a readable file.
    return !path.isEmpty() && info.isFile() && info.isReadable() ? path : QString();
}

void remember(const QDir& work, const QString& path)
{
    IniSettings::write(configOf(work), IniSettings::configGroup, key, QFileInfo(path).absoluteFilePath());
}

void forget(const QDir& work)
{
    QSettings settings(configOf(work), QSettings::IniFormat);
    settings.beginGroup(IniSettings::configGroup);
    // The removal goes through QSettings, which writes it out when settings is destroyed at the
    // end of this function.
    settings.remove(key);
}

} // namespace LastProject
