#include "Base64.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t invalid = 0xFF000000u;

// Two characters per 12 bits when encoding; when decoding, one table per position in a group
// of four, each holding its 6 bits already shifted, so a group is four look-ups and three ORs,
// and a bad character sets the top byte.
struct Tables
{
    std::array<std::uint16_t, 4096> pairs{};
    std::array<std::array<std::uint32_t, 256>, 4> sextets{};

    Tables()
    {
        for (int i = 0; i < 4096; ++i) {
            const char two[2] = {alphabet[i >> 6], alphabet[i & 63]};
            std::memcpy(&pairs[size_t(i)], two, 2);
        }
        for (auto& table : sextets)
            table.fill(invalid);
        for (std::uint32_t i = 0; i < 64; ++i) {
            const auto c = static_cast<unsigned char>(alphabet[i]);
            sextets[0][c] = i << 18;
            sextets[1][c] = i << 12;
            sextets[2][c] = i << 6;
            sextets[3][c] = i;
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

namespace Base64 {

void encode(const char* in, qint64 n, char* out)
{
    const Tables& t = tables();
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    qint64 i = 0;
    for (; i + 3 <= n; i += 3, out += 4) {
        const std::uint32_t v = std::uint32_t(p[i]) << 16 | std::uint32_t(p[i + 1]) << 8 | p[i + 2];
        std::memcpy(out, &t.pairs[v >> 12], 2);
        std::memcpy(out + 2, &t.pairs[v & 0xFFF], 2);
    }
    if (i == n)
        return;
    const std::uint32_t v = std::uint32_t(p[i]) << 16 | (i + 1 < n ? std::uint32_t(p[i + 1]) << 8 : 0);
    out[0] = alphabet[v >> 18];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
}

QByteArray encode(const QByteArray& bytes)
{
    QByteArray text(int(encodedSize(bytes.size())), Qt::Uninitialized);
    encode(bytes.constData(), bytes.size(), text.data());
    return text;
}

bool decode(const char* text, qint64 n, QByteArray* out)
{
    if (n % 4 != 0)
        return false;
    const auto& s = tables().sextets;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int padding = 0;
    if (n > 0 && p[n - 1] == '=')
        padding = p[n - 2] == '=' ? 2 : 1;
    const qint64 size = n / 4 * 3 - padding;
    if (size > qint64(std::numeric_limits<int>::max()))
        return false;
    QByteArray bytes(int(size), Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(bytes.data());
    const qint64 whole = padding ? n - 4 : n;
    std::uint32_t bad = 0;
    for (qint64 i = 0; i < whole; i += 4, o += 3) {
        const std::uint32_t v = s[0][p[i]] | s[1][p[i + 1]] | s[2][p[i + 2]] | s[3][p[i + 3]];
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    if (padding) {
        const qint64 i = n - 4;
        std::uint32_t v = s[0][p[i]] | s[1][p[i + 1]];
        if (padding == 1)
            v |= s[2][p[i + 2]];
        bad |= v;
        // The bits the padding leaves out must be zero, or the text is not what an encoder writes.
        bad |= (padding == 2 ? v & 0xFFFF : v & 0xFF) ? invalid : 0;
        o[0] = static_cast<unsigned char>(v >> 16);
        if (padding == 1)
            o[1] = static_cast<unsigned char>(v >> 8);
    }
    if (bad & invalid)
        return false;
    *out = std::move(bytes);
    return true;
}

} // namespace Base64
