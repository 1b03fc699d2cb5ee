#pragma once

#include <QString>
#include <QVariant>

// Reads and writes single keys of the INI files in the working directory. Every call opens
// the file, enters the group and lets go of it at once, so nothing is cached and the file
// always holds the last value written.
namespace IniSettings {

inline const QString configFile = QStringLiteral("Config.ini");
inline const QString configGroup = QStringLiteral("Zupeta");
inline const QString sliceFile = QStringLiteral("Slice.ini");
inline const QString sliceGroup = QStringLiteral("Slice");

QVariant read(const QString& file, const QString& group, const QString& key,
              const QVariant& fallback = QVariant());
void write(const QString& file, const QString& group, const QString& key, const QVariant& value);

// Shorthands for Config.ini, group "Zupeta".
QString configText(const QString& key);
void setConfig(const QString& key, const QVariant& value);

} // namespace IniSettings
