/*
 * Each function builds its own QSettings on the named INI file and scopes the key to one group;
 * the config shorthands pass the fixed file and group through read and write.
 */
#include "IniSettings.h"

#include <QSettings>

namespace IniSettings {

QVariant read(const QString& file, const QString& group, const QString& key, const QVariant& fallback)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(group);
    // fallback comes back when the key is absent from that group.
    QVariant value = settings.value(key, fallback);
    settings.endGroup();
    return value;
}

void write(const QString& file, const QString& group, const QString& key, const QVariant& value)
{
    // The QSettings object is destroyed at the end of the call, which writes the value out.
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
}

QString configText(const QString& key)
{
    return read(configFile, configGroup, key).toString();
}

void setConfig(const QString& key, const QVariant& value)
{
    write(configFile, configGroup, key, value);
}

} // namespace IniSettings
