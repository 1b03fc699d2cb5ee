#pragma once

#include <QDir>
#include <QString>

// The project offered at start-up: the path of the last project saved or opened, kept in the
// work folder's Config.ini (group "Zupeta", key "last_project").
namespace LastProject {

inline const QString key = QStringLiteral("last_project");

// The stored path, as stored; empty when there is none.
QString stored(const QDir& work);
// The stored project when it is still a readable file, else empty: what start-up offers.
QString offered(const QDir& work);
// Keeps path (made absolute) as the last project.
void remember(const QDir& work, const QString& path);
void forget(const QDir& work);

} // namespace LastProject
