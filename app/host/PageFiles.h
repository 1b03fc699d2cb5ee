#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The page's files as the program carries them (Qt resources compiled in), read once and then
// served as they are: the page, its script and its style. Nothing on disk is ever served.
class PageFiles
{
public:
    struct File
    {
        QByteArray bytes;
        QByteArray type;
    };

    PageFiles();

    // The file served at path ("/" is the page); null for any other path.
    const File* find(const QString& path) const;
    qint64 totalBytes() const;

private:
    QMap<QString, File> files;
};
