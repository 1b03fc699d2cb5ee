#include "PrintFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>

namespace PrintFile {
namespace {

// Appends the part's bytes up to its first zero byte; false when out refused a write.
bool copyPart(const QString& name, QFile& out)
{
    QFile in(name);
    if (!in.open(QIODevice::ReadOnly))
        return true;
    QByteArray block;
    for (;;) {
        block = in.read(1 << 20);
        if (block.isEmpty())
            return true;
        const char* zero = static_cast<const char*>(std::memchr(block.constData(), 0, size_t(block.size())));
        const qint64 length = zero ? zero - block.constData() : block.size();
        if (out.write(block.constData(), length) != length)
            return false;
        if (zero)
            return true;
    }
}

} // namespace

bool assemble(const QString& header, const QString& body, const QString& footer, const QString& outfile,
              QString* errorText)
{
    QFile out(outfile);
    const bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && copyPart(header, out) &&
                    copyPart(body, out) && copyPart(footer, out) &&
                    out.write(endMarker) == qint64(qstrlen(endMarker)) && out.flush();
    if (!ok && errorText)
        *errorText =
            QCoreApplication::translate("PrintFile", "Cannot write %1: %2").arg(outfile, out.errorString());
    return ok;
}

} // namespace PrintFile
