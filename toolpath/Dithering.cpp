/*
 * Turns a grey plane into black and white in place, using one of four methods. These are a fixed
 * threshold, the older integer diffusion, one of six error-diffusion kernels run through a single
 * serpentine routine, or an 8x8 ordered matrix. apply picks the routine from a Kind. key and label
 * give each Kind its stored name and its shown text, and fromKey finds a Kind by walking kinds()
 * and comparing keys.
 */
#include "Dithering.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <vector>

namespace Dithering {
namespace {

struct Tap
{
    // dx is measured along the scan direction and is mirrored on right-to-left rows. dy counts
    // rows below the current one, from 0 to 2. The share a tap receives is weight divided by
    // divisor.
    int dx, dy, weight;
};

// The standard kernels: where the error of a pixel goes, relative to it in the direction of
// the scan, and the divisor of the weights.
struct FloydSteinbergKernel
{
    static constexpr int divisor = 16;
    // The weights 7+3+5+1 add up to the divisor of 16, so all of a pixel's error is passed on.
    // Every kernel except Atkinson sums to its divisor in the same way.
    static constexpr std::array<Tap, 4> taps{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
};
// Passes on six eighths by design: the lost quarter keeps highlights and shadows clean.
struct AtkinsonKernel
{
    static constexpr int divisor = 8;
    static constexpr std::array<Tap, 6> taps{
        {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}};
};
struct JarvisJudiceNinkeKernel
{
    static constexpr int divisor = 48;
    static constexpr std::array<Tap, 12> taps{{{1, 0, 7},
                                               {2, 0, 5},
                                               {-2, 1, 3},
                                               {-1, 1, 5},
                                               {0, 1, 7},
                                               {1, 1, 5},
                                               {2, 1, 3},
                                               {-2, 2, 1},
                                               {-1, 2, 3},
                                               {0, 2, 5},
                                               {1, 2, 3},
                                               {2, 2, 1}}};
};
struct StuckiKernel
{
    static constexpr int divisor = 42;
    static constexpr std::array<Tap, 12> taps{{{1, 0, 8},
                                               {2, 0, 4},
                                               {-2, 1, 2},
                                               {-1, 1, 4},
                                               {0, 1, 8},
                                               {1, 1, 4},
                                               {2, 1, 2},
                                               {-2, 2, 1},
                                               {-1, 2, 2},
                                               {0, 2, 4},
                                               {1, 2, 2},
                                               {2, 2, 1}}};
};
struct BurkesKernel
{
    static constexpr int divisor = 32;
    static constexpr std::array<Tap, 7> taps{
        {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}};
};
struct SierraKernel
{
    static constexpr int divisor = 32;
    static constexpr std::array<Tap, 10> taps{{{1, 0, 5},
                                               {2, 0, 3},
                                               {-2, 1, 2},
                                               {-1, 1, 4},
                                               {0, 1, 5},
                                               {1, 1, 4},
                                               {2, 1, 2},
                                               {-1, 2, 2},
                                               {0, 2, 3},
                                               {1, 2, 2}}};
};

// Serpentine error diffusion: even rows left to right, odd rows right to left with the
// kernel mirrored. Errors are kept in float rows (three, the deepest kernel's reach) with
// two cells of margin on each side; what falls off the picture's edges is dropped.
template <typename Kernel> void diffuse(GreyPlane& plane)
{
    // The widest kernels reach two columns to each side, so two margin cells let every tap write
    // without a bounds check.
    constexpr int margin = 2;
    const int width = plane.width;
    const size_t rowLength = size_t(width) + 2 * margin;
    std::vector<float> errors(3 * rowLength, 0.0f);
    float* rows[3] = {errors.data(), errors.data() + rowLength, errors.data() + 2 * rowLength};
    // The shares are worked out once per call. For Floyd-Steinberg they are 7/16, 3/16, 5/16 and
    // 1/16.
    std::array<float, Kernel::taps.size()> share{};
    for (size_t i = 0; i < share.size(); ++i)
        share[i] = float(Kernel::taps[i].weight) / float(Kernel::divisor);

    for (int y = 0; y < plane.height; ++y) {
        std::uint8_t* px = plane.row(y);
        const bool forward = (y % 2) == 0;
        const int step = forward ? 1 : -1;
        int x = forward ? 0 : width - 1;
        for (int n = 0; n < width; ++n, x += step) {
            // rows[0] holds the error already pushed into the current row by earlier pixels and
            // earlier rows.
            const float v = float(px[x]) + rows[0][x + margin];
            // The midpoint 127.5 sends a total level of 127 to black and 128 to white.
            const bool black = v < 127.5f;
            px[x] = black ? 0 : 255;
            // The error is what the chosen black or white missed by. For example, v = 100 becomes
            // black with error 100, and Floyd-Steinberg then passes 43.75 of it to the next pixel
            // along the scan.
            const float error = black ? v : v - 255.0f;
            for (size_t i = 0; i < share.size(); ++i) {
                const Tap& t = Kernel::taps[i];
                // Multiplying dx by step mirrors each tap on odd rows. With x in [0, width) and dx
                // in [-2, 2], the index stays inside the rowLength cells.
                rows[t.dy][x + margin + t.dx * step] += error * share[i];
            }
        }
        // Rotating the three row pointers makes the next row current without copying. The row just
        // finished is zeroed and reused as the row two below, so old error cannot leak into it.
        float* done = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = done;
        std::fill(done, done + rowLength, 0.0f);
    }
}

// The Grayscale style's diffusion, exactly as it has always been: the first two columns
// start white, each pixel passes six eighths of its error (truncated toward zero) to six
// neighbours, every row runs left to right and the last two rows and columns keep their grey.
void legacyDiffuse(GreyPlane& plane)
{
    const int width = plane.width, height = plane.height;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = plane.row(y);
        // Forcing the first min(2, width) columns of every row to white happens before any
        // diffusion, so these columns are also later targets of the spread.
        for (int x = 0; x < std::min(2, width); ++x)
            row[x] = 255;
    }
    // The neighbours are bytes, so each share is added and then clamped to 0..255 instead of being
    // carried over.
    auto spread = [](std::uint8_t& target, int error) {
        target = std::uint8_t(std::clamp(int(target) + error, 0, 255));
    };
    // Only pixels with two rows below and two columns to the right are decided. The others keep
    // whatever grey the spread left them.
    for (int y = 0; y + 2 < height; ++y) {
        std::uint8_t* row = plane.row(y);
        // below and twoBelow rely on the plane's rows being contiguous and exactly width bytes
        // apart.
        std::uint8_t* below = row + width;
        std::uint8_t* twoBelow = below + width;
        for (int x = 0; x + 2 < width; ++x) {
            const int v = row[x];
            int error;
            // Here 127 itself turns white, while diffuse sends a level of 127 to black.
            if (v < 127) {
                row[x] = 0;
                // Integer division truncates toward zero. For example, v = 100 gives 12 to each of
                // six neighbours (72 passed on), and white v = 200 gives (200 - 255) / 8 = -6
                // each.
                error = v / 8;
            } else {
                row[x] = 255;
                error = (v - 255) / 8;
            }
            // Levels 0..7 and 248..255 give an error of 0, so their neighbours are left untouched.
            if (error == 0)
                continue;
            spread(row[x + 1], error);
            spread(row[x + 2], error);
            if (x > 0) // the down-left share of column 0 falls outside the picture
                spread(below[x - 1], error);
            spread(below[x], error);
            spread(below[x + 1], error);
            spread(twoBelow[x], error);
        }
    }
}

void ordered(GreyPlane& plane)
{
    static constexpr std::uint8_t bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};
    // Black when the level lies below the cell's step, (m + 1/2) * 255 / 64: a uniform grey
    // g then blackens the share of the 64 cells that matches its darkness.
    for (int y = 0; y < plane.height; ++y) {
        std::uint8_t* px = plane.row(y);
        const std::uint8_t* cells = bayer[y & 7];
        for (int x = 0; x < plane.width; ++x)
            px[x] = 128 * int(px[x]) < (2 * cells[x & 7] + 1) * 255 ? 0 : 255;
    }
}

void threshold(GreyPlane& plane, int level)
{
    // A level of 127 turns black. A level below 0 leaves every pixel white, and 255 makes every
    // pixel black.
    for (std::uint8_t& p : plane.pixels)
        p = p <= level ? 0 : 255;
}

} // namespace

QList<Kind> kinds()
{
    // fromKey searches this list, so a Kind left out of it can never be parsed from a name.
    return {Kind::Threshold,         Kind::ErrorDiffusion, Kind::FloydSteinberg, Kind::Atkinson,
            Kind::JarvisJudiceNinke, Kind::Stucki,         Kind::Burkes,         Kind::Sierra,
            Kind::Ordered8x8};
}

QString key(Kind kind)
{
    switch (kind) {
    case Kind::Threshold:
        return QStringLiteral("threshold");
    case Kind::ErrorDiffusion:
        return QStringLiteral("error-diffusion");
    case Kind::FloydSteinberg:
        return QStringLiteral("floyd-steinberg");
    case Kind::Atkinson:
        return QStringLiteral("atkinson");
    case Kind::JarvisJudiceNinke:
        return QStringLiteral("jarvis-judice-ninke");
    case Kind::Stucki:
        return QStringLiteral("stucki");
    case Kind::Burkes:
        return QStringLiteral("burkes");
    case Kind::Sierra:
        return QStringLiteral("sierra");
    case Kind::Ordered8x8:
        return QStringLiteral("ordered-8x8");
    }
    // This line is only reached for a value outside the enum's named members, and it gives an
    // empty key.
    return QString();
}

QString label(Kind kind)
{
    switch (kind) {
    case Kind::Threshold:
        return QStringLiteral("Threshold");
    case Kind::ErrorDiffusion:
        return QCoreApplication::translate("Dithering", "Error diffusion");
    case Kind::FloydSteinberg:
        return QStringLiteral("Floyd-Steinberg");
    case Kind::Atkinson:
        return QStringLiteral("Atkinson");
    case Kind::JarvisJudiceNinke:
        return QStringLiteral("Jarvis-Judice-Ninke");
    case Kind::Stucki:
        return QStringLiteral("Stucki");
    case Kind::Burkes:
        return QStringLiteral("Burkes");
    case Kind::Sierra:
        return QStringLiteral("Sierra");
    case Kind::Ordered8x8:
        return QStringLiteral("Ordered 8x8");
    }
    return QString();
}

bool fromKey(const QString& name, Kind* kind)
{
    for (Kind k : kinds()) {
        // The name is trimmed and lowercased before comparing, so " Floyd-Steinberg " matches. On
        // a miss, *kind is left as it was.
        if (key(k) == name.trimmed().toLower()) {
            *kind = k;
            return true;
        }
    }
    return false;
}

void apply(GreyPlane& plane, Kind kind, int level)
{
    // An empty plane goes through no pass. level matters only for Threshold and is ignored by
    // every other kind.
    if (plane.isEmpty())
        return;
    switch (kind) {
    case Kind::Threshold:
        threshold(plane, level);
        break;
    case Kind::ErrorDiffusion:
        legacyDiffuse(plane);
        break;
    case Kind::FloydSteinberg:
        diffuse<FloydSteinbergKernel>(plane);
        break;
    case Kind::Atkinson:
        diffuse<AtkinsonKernel>(plane);
        break;
    case Kind::JarvisJudiceNinke:
        diffuse<JarvisJudiceNinkeKernel>(plane);
        break;
    case Kind::Stucki:
        diffuse<StuckiKernel>(plane);
        break;
    case Kind::Burkes:
        diffuse<BurkesKernel>(plane);
        break;
    case Kind::Sierra:
        diffuse<SierraKernel>(plane);
        break;
    case Kind::Ordered8x8:
        ordered(plane);
        break;
    }
}

} // namespace Dithering
