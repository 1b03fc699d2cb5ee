#pragma once

#include <QByteArray>

#include <limits>

// Standard base64 (RFC 4648, with "=" padding) at memory speed, for the pictures a project
// carries: QByteArray's own coder runs at a fifth of the speed of writing the file, and accepts
// damaged text without a word.
namespace Base64 {

// Characters that n bytes take, padding included.
constexpr qint64 encodedSize(qint64 n)
{
    return (n + 2) / 3 * 4;
}

// Writes encodedSize(n) characters to out.
void encode(const char* in, qint64 n, char* out);
QByteArray encode(const QByteArray& bytes);

// Decodes text that arrives in pieces, strictly: only the standard alphabet, a length that is a
// multiple of 4 and "=" padding at the very end; no blanks, no line ends.
class Decoder
{
public:
    // Makes room for about this many decoded bytes at once (a hint; it grows as needed).
    explicit Decoder(qint64 expectedBytes = 0, qint64 maxBytes = std::numeric_limits<int>::max());

    // False once the text is not base64 or decodes to more than maxBytes; later pieces are
    // then ignored.
    bool feed(const char* text, qint64 n);
    // Takes the decoded bytes; false when the text so far is not complete base64.
    bool finish(QByteArray* out);
    bool tooLarge() const { return overflow; }

private:
    bool decodeGroups(const unsigned char* text, qint64 groups);
    bool ensure(qint64 bytes);

    QByteArray out;
    qint64 size = 0;
    qint64 limit = 0;
    unsigned char carry[4] = {};
    int carried = 0;
    bool bad = false;
    bool overflow = false;
};

// Decodes text whole; false, with out untouched, for anything Decoder refuses.
bool decode(const char* text, qint64 n, QByteArray* out);

} // namespace Base64
