/*
 * Loads the page's files from compiled-in Qt resources once, at construction, into a map from
 * served path to bytes and content type. find and totalBytes then read only that map, and a
 * resource that cannot be opened is left out, so its path finds nothing.
 */
#include "PageFiles.h"

#include <QFile>

static void loadPageResources()
{
    // A static library's resources are linked only when asked for by name.
    Q_INIT_RESOURCE(host_page);
}

PageFiles::PageFiles()
{
    // Must run before the resources are opened below, or the :/host paths would not be found.
    loadPageResources();
    const struct
    {
        const char* path;
        const char* resource;
        const char* type;
    } served[] = {
        {"/", ":/host/index.html", "text/html; charset=utf-8"},
        {"/app.js", ":/host/app.js", "text/javascript; charset=utf-8"},
        {"/style.css", ":/host/style.css", "text/css; charset=utf-8"},
        {"/icon.svg", ":/host/icon.svg", "image/svg+xml"},
    };
    for (const auto& s : served) {
        QFile file(QString::fromLatin1(s.resource));
        if (file.open(QIODevice::ReadOnly))
            files.insert(QString::fromLatin1(s.path), File{file.readAll(), s.type});
    }
}

const PageFiles::File* PageFiles::find(const QString& path) const
{
    // /index.html is looked up as the same entry as /.
    const auto found = files.constFind(path == QLatin1String("/index.html") ? QStringLiteral("/") : path);
    return found == files.constEnd() ? nullptr : &found.value();
}

qint64 PageFiles::totalBytes() const
{
    qint64 total = 0;
    for (const File& f : files)
        total += f.bytes.size();
    return total;
}
