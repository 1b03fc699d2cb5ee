#pragma once

#include <QByteArray>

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

// Decodes text strictly: only the standard alphabet, a length that is a multiple of 4 and "="
// padding at the very end; no blanks, no line ends. False, with out untouched, for anything else.
bool decode(const char* text, qint64 n, QByteArray* out);

} // namespace Base64
