#pragma once

#include <QImage>
#include <QString>

// Reads a picture from outside with its declared size checked before any pixel is decoded,
// so a small file that claims an enormous picture is refused instead of exhausting memory,
// and a file that cannot be decoded is an error instead of an empty picture.
class PictureLoader
{
public:
    static constexpr double defaultMaxMegapixels = 250;

    struct Result
    {
        QImage image;  // null on error
        QString error; // a sentence naming the file, empty on success
        bool ok() const { return error.isEmpty(); }
    };

    // maxMegapixels is the setting "max_picture_megapixels"; 0 or less means the default.
    static Result load(const QString& path, double maxMegapixels = defaultMaxMegapixels);

    // Empty when a picture of size is within maxMegapixels, else the words that follow the
    // picture's name: "is 20000 × 20000 pixels (400.0 megapixels), more than ...".
    static QString sizeProblem(QSize size, double maxMegapixels);
    // Looks at the size the file declares, decoding nothing: the sentence load() would refuse
    // it with, or empty when it is within maxMegapixels or declares no size. declared, when
    // given, receives the size (invalid when none is declared).
    static QString declaredSizeError(const QString& path, double maxMegapixels, QSize* declared = nullptr);
};
