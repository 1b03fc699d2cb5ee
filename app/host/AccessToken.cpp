#include "AccessToken.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("AccessToken", text);
}

bool wellFormed(const QByteArray& text)
{
    if (text.size() != 2 * AccessToken::bytes)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Readable or writable by its owner alone, and a plain file (not a link someone put there).
bool privateFile(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && (info.st_mode & 077) == 0 && info.st_uid == ::geteuid();
}

} // namespace

bool AccessToken::load(const QString& folder, QString* error)
{
    const QString path = QDir(folder).filePath(QLatin1String(fileName));
    QFile file(path);
    if (privateFile(path) && file.open(QIODevice::ReadOnly)) {
        const QByteArray stored = file.read(4 * bytes).trimmed();
        if (wellFormed(stored)) {
            token = stored;
            return true;
        }
    }
    return create(path, error);
}

bool AccessToken::create(const QString& path, QString* error)
{
    quint32 words[bytes / 4];
    QRandomGenerator::system()->fillRange(words);
    token = QByteArray(reinterpret_cast<const char*>(words), bytes).toHex();

    // Written under a temporary name that is private from its first byte, then renamed over
    // the old file, so no reader ever sees a partial or readable token.
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QByteArray line = token + '\n';
    const bool written =
        fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size() && ::fsync(fd) == 0;
    const int savedErrno = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int cause = written ? errno : savedErrno;
        ::unlink(temporary.constData());
        token.clear();
        *error = tr("Cannot write the access token to %1: %2.")
                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(cause)));
        return false;
    }
    return true;
}

bool AccessToken::matches(const QByteArray& candidate) const
{
    if (token.isEmpty())
        return false;
    // Every byte of the token is looked at, whatever the candidate's length.
    unsigned difference = unsigned(candidate.size() ^ token.size());
    for (int i = 0; i < token.size(); ++i)
        difference |= unsigned(char(token[i] ^ (i < candidate.size() ? candidate[i] : 0)));
    return difference == 0;
}
