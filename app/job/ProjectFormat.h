#pragma once

#include <QString>

// The names a project file (".qwproj") is made of, shared by its writer and its reader. The
// format is described in the README ("Projects").
namespace ProjectFormat {

inline const QString formatName = QStringLiteral("quorvexworkshop-project");
constexpr int version = 1;
inline const QString suffix = QStringLiteral("qwproj");
// A larger file is refused before it is read.
constexpr qint64 maxFileBytes = 1536LL * 1024 * 1024;

inline const QString pictureKind = QStringLiteral("picture");
inline const QString drawingKind = QStringLiteral("drawing");
inline const QString defaultOrder = QStringLiteral("default");
inline const QString userOrder = QStringLiteral("user");

} // namespace ProjectFormat
