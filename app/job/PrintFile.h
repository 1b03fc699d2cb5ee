#pragma once

#include <QString>

// The file the machine runs: header block, body and footer block, each taken up to its first
// zero byte, joined as they are and closed by the end marker "\n;end\n". The bytes pass
// through unchanged, as Latin-1 text read and written again would; they are copied in blocks,
// so a body of hundreds of megabytes is never held in memory.
namespace PrintFile {

inline const char endMarker[] = "\n;end\n";

// Writes header + body + footer + end marker to outfile, replacing what it held. A part that
// cannot be read counts as empty. Returns false with a sentence naming the file and the
// reason when outfile cannot be written.
bool assemble(const QString& header, const QString& body, const QString& footer, const QString& outfile,
              QString* errorText);

} // namespace PrintFile
