#include "Base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEX_BASE64_AVX2 1
#include <immintrin.h>
#endif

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


#ifdef QUORVEX_BASE64_AVX2

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// 24 bytes into 32 characters at a time, after the vector method of Muła and Lemire: each lane
// spreads 12 bytes over 16 sextets, which a lookup of offsets turns into the alphabet.
// Returns the bytes consumed, a multiple of 24.
__attribute__((target("avx2"))) qint64 encodeAvx2(const unsigned char* in, qint64 n, char* out)
{
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, //
                                             65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    qint64 i = 0;
    // Each step reads 28 bytes (two 16-byte loads 12 apart) and uses 24.
    for (; i + 28 <= n; i += 24, out += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
        __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
        const __m256i t0 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                              _mm256_set1_epi32(0x04000040));
        const __m256i t1 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                              _mm256_set1_epi32(0x01000010));
        v = _mm256_or_si256(t0, t1); // one sextet per byte
        __m256i index = _mm256_subs_epu8(v, _mm256_set1_epi8(51));
        index = _mm256_sub_epi8(index, _mm256_cmpgt_epi8(v, _mm256_set1_epi8(25)));
        v = _mm256_add_epi8(v, _mm256_shuffle_epi8(offsets, index));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    }
    return i;
}

// 32 characters into 24 bytes at a time: the nibbles of each character classify it (a character
// outside the alphabet, "=" included, sets a bit both lookups share), an offset chosen by its
// high nibble gives its sextet, and multiply-adds pack four sextets into three bytes. Returns
// the groups decoded before the first block with a character outside the alphabet.
__attribute__((target("avx2"))) qint64 decodeAvx2(const unsigned char* in, qint64 groups, unsigned char* out)
{
    const __m256i classLow = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                              0x1A, 0x1B, 0x1B, 0x1B, 0x1A, //
                                              0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                              0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i classHigh = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                               0x10, 0x10, 0x10, 0x10, 0x10, //
                                               0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                               0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, //
                                          0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    qint64 g = 0;
    for (; g + 8 <= groups; g += 8, in += 32, out += 24) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(v, 4), slash);
        const __m256i low = _mm256_and_si256(v, slash);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(classLow, low), _mm256_shuffle_epi8(classHigh, high)))
            break;
        v = _mm256_add_epi8(v, _mm256_shuffle_epi8(roll, _mm256_add_epi8(_mm256_cmpeq_epi8(v, slash), high)));
        v = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
        v = _mm256_madd_epi16(v, _mm256_set1_epi32(0x00011000));
        v = _mm256_shuffle_epi8(v, pack);
        v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(v, 1));
    }
    return g;
}

#endif

} // namespace

namespace Base64 {

void encode(const char* in, qint64 n, char* out)
{
    const Tables& t = tables();
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    qint64 i = 0;
#ifdef QUORVEX_BASE64_AVX2
    if (hasAvx2()) {
        i = encodeAvx2(p, n, out);
        out += i / 3 * 4;
    }
#endif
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

Decoder::Decoder(qint64 expectedBytes, qint64 maxBytes) : limit(maxBytes)
{
    ensure(std::min(expectedBytes, maxBytes));
}

bool Decoder::ensure(qint64 bytes)
{
    if (bytes > limit) {
        bad = overflow = true;
        return false;
    }
    if (bytes > out.size())
        out.resize(int(std::min(limit, std::max(bytes, 2 * qint64(out.size())))));
    return true;
}

bool Decoder::decodeGroups(const unsigned char* p, qint64 groups)
{
    if (!ensure(size + 3 * groups))
        return false;
    const auto& s = tables().sextets;
    auto* o = reinterpret_cast<unsigned char*>(out.data()) + size;
    std::uint32_t wrong = 0;
    qint64 g = 0;
#ifdef QUORVEX_BASE64_AVX2
    // A block the vector path stops at is decoded below, which finds what is wrong with it.
    if (hasAvx2()) {
        g = decodeAvx2(p, groups, o);
        p += 4 * g;
        o += 3 * g;
    }
#endif
    for (; g < groups; ++g, p += 4, o += 3) {
        const std::uint32_t v = s[0][p[0]] | s[1][p[1]] | s[2][p[2]] | s[3][p[3]];
        wrong |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    size += 3 * groups;
    if (wrong & invalid)
        bad = true;
    return !bad;
}

bool Decoder::feed(const char* text, qint64 n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // The last whole group is held back until more text comes: only the final one may be padded.
    while (n > 0 && !bad) {
        if (carried == 4) {
            if (!decodeGroups(carry, 1))
                return false;
            carried = 0;
        }
        if (carried > 0 || n <= 4) {
            const qint64 take = std::min<qint64>(4 - carried, n);
            std::memcpy(carry + carried, p, size_t(take));
            carried += int(take);
            p += take;
            n -= take;
            continue;
        }
        const qint64 groups = (n - 1) / 4; // leaves 1 to 4 characters for the carry
        if (!decodeGroups(p, groups))
            return false;
        p += 4 * groups;
        n -= 4 * groups;
    }
    return !bad;
}

bool Decoder::finish(QByteArray* result)
{
    if (bad || (carried != 0 && carried != 4))
        return false;
    if (carried == 4) {
        int padding = 0;
        if (carry[3] == '=')
            padding = carry[2] == '=' ? 2 : 1;
        const auto& s = tables().sextets;
        std::uint32_t v = s[0][carry[0]] | s[1][carry[1]];
        if (padding < 2)
            v |= s[2][carry[2]];
        if (padding < 1)
            v |= s[3][carry[3]];
        // The bits the padding leaves out must be zero, or the text is not what an encoder writes.
        if ((v & invalid) || (padding == 2 && (v & 0xFFFF)) || (padding == 1 && (v & 0xFF)) ||
            !ensure(size + 3 - padding))
            return false;
        auto* o = reinterpret_cast<unsigned char*>(out.data()) + size;
        const unsigned char bytes[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                        static_cast<unsigned char>(v)};
        std::memcpy(o, bytes, size_t(3 - padding));
        size += 3 - padding;
        carried = 0;
    }
    out.resize(int(size));
    out.squeeze();
    *result = std::move(out);
    out = QByteArray();
    size = 0;
    return true;
}

bool decode(const char* text, qint64 n, QByteArray* out)
{
    Decoder decoder(n / 4 * 3);
    QByteArray bytes;
    if (!decoder.feed(text, n) || !decoder.finish(&bytes))
        return false;
    *out = std::move(bytes);
    return true;
}

} // namespace Base64
