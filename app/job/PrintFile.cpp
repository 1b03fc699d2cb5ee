/*
 * Joins the header, body and footer files into the file the machine runs. appendPart streams one
 * part in blocks and stops at its first zero byte. assemble chains the three parts and the end
 * marker into an AtomicOutput and commits only when every step succeeded and no stop was asked.
 */
#include "PrintFile.h"

#include "AtomicOutput.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>

namespace PrintFile {

bool appendPart(const QString& name, QIODevice& out, WorkProgress* progress,
                const std::function<void(const QByteArray& block)>& written, qint64 blockBytes)
{
    QFile in(name);
    // A part that cannot be opened counts as empty and is not a failure.
    if (!in.open(QIODevice::ReadOnly))
        return true;
    const qint64 size = in.size();
    QByteArray block;
    for (;;) {
        if (WorkProgress::cancelled(progress))
            return false;
        // The share read so far, such as 0.25 after 3 of 12 MB; it is skipped for a zero size,
        // where it would divide by zero.
        if (size > 0)
            WorkProgress::report(progress, double(in.pos()) / double(size));
        block = in.read(blockBytes);
        if (block.isEmpty())
            return true;
        // Only the bytes before a zero are written, and the part ends there, so anything after it,
        // even in later blocks, is never read.
        const char* zero = static_cast<const char*>(std::memchr(block.constData(), 0, size_t(block.size())));
        const qint64 length = zero ? zero - block.constData() : block.size();
        if (out.write(block.constData(), length) != length)
            return false;
        // The callback gets only the bytes written, not the whole block read.
        if (written)
            written(block.left(int(length)));
        if (zero)
            return true;
    }
}

bool assemble(const QString& header, const QString& body, const QString& footer, const QString& outfile,
              QString* errorText, WorkProgress* progress)
{
    WorkProgress::begin(progress, QCoreApplication::translate("PrintFile", "Assembling the print file"));
    AtomicOutput out(outfile);
    // The && chain stops at the first failure, and the stop request is checked once more just
    // before commit.
    const bool ok = out.open() && appendPart(header, *out.device(), progress) &&
                    appendPart(body, *out.device(), progress) && appendPart(footer, *out.device(), progress) &&
                    out.device()->write(endMarker) == qint64(qstrlen(endMarker)) &&
                    !WorkProgress::cancelled(progress) && out.commit();
    // A stop request returns false before any error text is written, even when every step had
    // succeeded.
    if (WorkProgress::cancelled(progress))
        return false;
    if (!ok && errorText)
        *errorText =
            QCoreApplication::translate("PrintFile", "Cannot write %1: %2").arg(outfile, out.errorString());
    return ok;
}

} // namespace PrintFile
