#pragma once

#include <QSize>
#include <QString>

#include <optional>

// A file a client uploaded, as the host keeps it: under a name the host made, with the kind
// found from its bytes. The client's own file name is kept only to be shown.
struct UploadedFile
{
    enum class Kind
    {
        Picture, // JPEG, PNG or BMP
        Drawing, // SVG
        Gcode
    };

    QString id;
    Kind kind = Kind::Picture;
    QString path;
    QString name; // as shown: the client's name made printable and short
    qint64 size = 0;
    QSize pixels;   // pictures
    QString suffix; // of the stored file: jpg, png, bmp, svg or gcode

    static QString kindName(Kind kind);
};

// The host's uploads: the one current upload in a folder of the host's own, each file under a
// generated name (a client's name is never used as a path), the one before removed when a new
// one replaces it, and the folder emptied at start so a restart resumes nothing.
class UploadStore
{
public:
    explicit UploadStore(const QString& folder);

    QString folder() const { return root; }

    // A fresh file name for an upload being received in the folder. Safe from any thread.
    static QString receivingName();

    // Finds what a received file is from its bytes, and refuses what the host cannot use: a kind
    // it does not know (status 415) or a picture larger than maxMegapixels (413). Decodes no
    // picture. Safe from any thread.
    struct Inspection
    {
        std::optional<UploadedFile> file;
        int status = 0;
        QString error;
    };
    static Inspection inspect(const QString& path, const QString& clientName, qint64 size,
                              double maxMegapixels);

    // Makes file the current upload under its final name; the one before is removed.
    UploadedFile adopt(UploadedFile file);
    const UploadedFile* current() const { return latest ? &*latest : nullptr; }

    // The client's file name as it may be shown: its last part, printable, at most 80 characters.
    static QString shownName(const QString& clientName);

private:
    QString root;
    std::optional<UploadedFile> latest;
};
