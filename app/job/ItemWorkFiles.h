#pragma once

#include "ItemSource.h"

#include <QDir>
#include <QString>
#include <QStringList>

// The files one item's preparation and body are written to in the work folder, named by the
// item's id ("item7_black_white.jpg"), so two items never share a file and an item's name never
// becomes part of a path. The names of the single-picture job ("black_white.jpg",
// "black_white.svg", "local.gcode", "printfile") stay the job pipeline's own.
class ItemWorkFiles
{
public:
    ItemWorkFiles(const QDir& work, int id);

    // The source written out for the loaders that read files: "item7_source.jpg" (its format's suffix).
    QString source(const ItemSource& itemSource) const;
    QString prepared() const; // "item7_black_white.jpg": the prepared picture
    QString drawing() const;  // "item7_black_white.svg": the traced or imported drawing
    QString body() const;     // "item7_body.gcode": the item's part of the job's body

    // Writes the source's bytes to source(), all or nothing; false with a sentence naming the file.
    bool writeSource(const ItemSource& itemSource, QString* error) const;
    // Removes every file of this item.
    void remove() const;

private:
    QString named(const QString& rest) const;

    QDir work;
    int id = 0;
};
