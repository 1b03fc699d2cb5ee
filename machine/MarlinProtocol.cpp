/*
 * Formats numbered, checksummed Marlin lines and sorts the board's replies into resend requests,
 * their companion errors, busy notices and M114 positions. Each function stands alone and keeps no
 * state between calls.
 */
#include "MarlinProtocol.h"

#include <QVector>

namespace MarlinProtocol {

QByteArray numbered(long number, const QByteArray& command)
{
    QByteArray line = 'N' + QByteArray::number(qlonglong(number)) + ' ' + command;
    // An unsigned char holds the XOR of every byte of "N<number> <command>", number included, so
    // the decimal sum after '*' stays within 0 to 255.
    unsigned char sum = 0;
    for (const char c : line)
        sum ^= static_cast<unsigned char>(c);
    return line + '*' + QByteArray::number(sum);
}

long resendRequest(const QString& line)
{
    QString rest;
    if (line.startsWith(QLatin1String("Resend:")))
        rest = line.mid(7);
    else if (line.startsWith(QLatin1String("rs ")))
        rest = line.mid(3);
    else
        return -1;
    rest = rest.trimmed();
    // "Resend: 12" and "rs N12" both occur.
    if (rest.startsWith(QLatin1Char('N')))
        rest.remove(0, 1);
    // Text that is not a number, or a negative number, gives -1, the same as a line that is no
    // request.
    bool ok = false;
    const long n = rest.toLong(&ok);
    return ok && n >= 0 ? n : -1;
}

bool isResendCompanion(const QString& line)
{
    if (!line.startsWith(QLatin1String("Error:")))
        return false;
    return line.contains(QLatin1String("checksum"), Qt::CaseInsensitive) ||
           line.contains(QLatin1String("Line Number"), Qt::CaseInsensitive);
}

bool isBusy(const QString& line)
{
    return line.startsWith(QLatin1String("busy:")) || line.startsWith(QLatin1String("echo:busy:"));
}

bool parsePosition(const QString& line, double at[3])
{
    if (!line.startsWith(QLatin1String("X:")))
        return false;
    // The stepper counts after "Count" repeat the letters; only what comes before is read.
    const QString logical = line.left(line.indexOf(QLatin1String("Count")));
    const QVector<QStringRef> words = logical.splitRef(QLatin1Char(' '), Qt::SkipEmptyParts);
    double found[3] = {0, 0, 0};
    int seen = 0;
    for (const QStringRef& w : words) {
        const int axis = w.startsWith(QLatin1String("X:"))   ? 0
                         : w.startsWith(QLatin1String("Y:")) ? 1
                         : w.startsWith(QLatin1String("Z:")) ? 2
                                                             : -1;
        bool ok = false;
        const double v = axis >= 0 ? w.mid(2).toDouble(&ok) : 0;
        if (axis >= 0 && ok) {
            found[axis] = v;
            seen |= 1 << axis;
        }
    }
    // Bits 0 to 2 mark the axes read; X and Y (mask 3) are required, and Z stays 0 when the report
    // has none.
    if ((seen & 3) != 3)
        return false;
    for (int i = 0; i < 3; ++i)
        at[i] = found[i];
    return true;
}

} // namespace MarlinProtocol
