#pragma once

#include <QByteArray>
#include <QString>

// Prepares an SVG file for the bed: finds its size in millimetres and takes out the size and a
// plain view box, so the renderer's default size stands for the drawing's own extent.
struct SvgImport
{
    QString editedText; // what the renderer and "tmp.svg" get
    double widthMm = 0; // 0 when the document states no width in millimetres
    double heightMm = 0;

    // text: the file's bytes up to the first zero byte, one Latin-1 character each.
    static SvgImport fromText(const QString& text);
    static QString readText(const QString& path);
};
