#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

// One byte of grey per pixel, rows contiguous: the form every photo step works on, a quarter
// of a 32-bit picture's memory.
struct GreyPlane
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    GreyPlane() = default;
    GreyPlane(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h)) {}

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::uint8_t* row(int y) { return pixels.data() + size_t(y) * size_t(width); }
    const std::uint8_t* row(int y) const { return pixels.data() + size_t(y) * size_t(width); }

    // The grey levels of a picture (the weights of qGray). Transparent pixels count as white:
    // a pixel is laid over white by its alpha before its grey level is taken.
    static GreyPlane fromPicture(const QImage& picture);

    // Converts one row of 0xAARRGGBB words (premultiplied or not) the way fromPicture does.
    static void greyRow(const QRgb* in, int width, bool premultiplied, std::uint8_t* out);

    // An opaque 32-bit picture with red = green = blue = the grey level.
    QImage toPicture() const;

    // The same pixels in the smallest form that holds them exactly: one bit per pixel when
    // every pixel is black or white, else 8-bit grey. Much quicker to save than toPicture.
    QImage toCompactPicture() const;
};
