#include "MarlinProtocol.h"

namespace MarlinProtocol {

QByteArray numbered(long number, const QByteArray& command)
{
    QByteArray line = 'N' + QByteArray::number(qlonglong(number)) + ' ' + command;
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

} // namespace MarlinProtocol
