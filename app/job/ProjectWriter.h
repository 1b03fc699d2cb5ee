#pragma once

#include "BedLayout.h"

#include <QByteArray>
#include <QString>

// Writes a bed as a project file (".qwproj", JSON, see the README): every item with its
// settings and its source embedded as base64, so the project opens on another computer. The
// file is written under a temporary name and takes its own only when complete, so a failed save
// leaves the user's earlier file as it was.
namespace ProjectWriter {

// False with error naming the file and the reason.
bool write(const QString& path, const BedLayout& layout, QString* error);

// The whole project as text, for the host and the tests; the same bytes write() puts in a file.
QByteArray text(const BedLayout& layout);

} // namespace ProjectWriter
