#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

class WorkProgress;

// The file the machine runs: header block, body and footer block, each taken up to its first
// zero byte, joined as they are and closed by the end marker "\n;end\n". The bytes pass
// through unchanged, as Latin-1 text read and written again would; they are copied in blocks,
// so a body of hundreds of megabytes is never held in memory.
namespace PrintFile {

inline const char endMarker[] = "\n;end\n";

// Appends the bytes of the part at name up to its first zero byte to out, in blocks of
// blockBytes; a part that cannot be read counts as empty. written, when given, hears each block
// once it is written. False when out refused a write or progress asked to stop.
bool appendPart(const QString& name, QIODevice& out, WorkProgress* progress = nullptr,
                const std::function<void(const QByteArray& block)>& written = nullptr,
                qint64 blockBytes = 1 << 20);

// Writes header + body + footer + end marker to outfile, replacing what it held only once the
// whole file is written (through a temporary file beside it). A part that cannot be read
// counts as empty. Returns false with a sentence naming the file and the reason when outfile
// cannot be written, and false leaving errorText untouched when progress asked to stop.
bool assemble(const QString& header, const QString& body, const QString& footer, const QString& outfile,
              QString* errorText, WorkProgress* progress = nullptr);

} // namespace PrintFile
