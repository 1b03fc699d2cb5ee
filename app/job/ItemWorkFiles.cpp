/*
 * Builds the work-folder paths of one item by putting "item<id>_" in front of a fixed name, and
 * writes or removes that item's files; writeSource writes into AtomicOutput's temporary path and
 * calls commit only after every byte is written and flushed.
 */
#include "ItemWorkFiles.h"

#include "AtomicOutput.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// %1 takes the id, so id 7 gives "item7_" and its body file is "item7_body.gcode".
const QString prefix = QStringLiteral("item%1_");

} // namespace

ItemWorkFiles::ItemWorkFiles(const QDir& work, int id) : work(work), id(id) {}

QString ItemWorkFiles::named(const QString& rest) const
{
    return work.filePath(prefix.arg(id) + rest);
}

QString ItemWorkFiles::source(const ItemSource& itemSource) const
{
    return named(QStringLiteral("source.") + itemSource.suffix());
}

QString ItemWorkFiles::prepared() const
{
    return named(QStringLiteral("black_white.jpg"));
}

QString ItemWorkFiles::drawing() const
{
    return named(QStringLiteral("black_white.svg"));
}

QString ItemWorkFiles::body() const
{
    return named(QStringLiteral("body.gcode"));
}

bool ItemWorkFiles::writeSource(const ItemSource& itemSource, QString* error) const
{
    AtomicOutput out(source(itemSource));
    if (!out.open(error))
        return false;
    QFile file(out.temporaryPath());
    // A short write counts as failure, just as a failed open or flush does, and returns before
    // commit is reached.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(itemSource.bytes) != itemSource.bytes.size() || !file.flush()) {
        *error = QCoreApplication::translate("ItemWorkFiles", "Cannot write %1: %2")
                     .arg(out.finalPath(), file.errorString());
        return false;
    }
    file.close();
    return out.commit(error);
}

void ItemWorkFiles::remove() const
{
    // Because the prefix ends in "_", the pattern "item7_*" never matches item 70's files; hidden
    // files are matched too, and a file that cannot be removed is passed over.
    for (const QString& name : work.entryList({prefix.arg(id) + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        QFile::remove(work.filePath(name));
}
