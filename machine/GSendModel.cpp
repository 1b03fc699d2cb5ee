#include "GSendModel.h"

#include "GcodeLine.h"

#include <QLoggingCategory>
#include <QRegExp>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcModel, "quorvex.gcode")

namespace {
constexpr int blockSize = 1 << 16;
// Unbuffered: a read at the end of what is written must not keep the device from reading on.
constexpr QIODevice::OpenMode growingMode = QIODevice::ReadOnly | QIODevice::Unbuffered;
}

GSendModel::GSendModel(QObject* parent)
    : QObject(parent), file(QStringLiteral("test.gcode"), this), fileName(QStringLiteral("test.gcode"))
{
}

bool GSendModel::open(const QString& path, QIODevice::OpenMode mode)
{
    commandCount = lineCount = firstNulLine = lineNumber = longLine = longLength = 0;
    buffer.clear();
    position = 0;
    bufferOffset = lineBeginsAt = 0;
    lastPlace = Place();
    skipLineFeed = false;
    growing.reset();
    gate = nullptr;
    gatedThrough = refusedAt = 0;
    refusalText.clear();
    atEnd = false;
    linesCounted = true;
    fileName = path;
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    if (!file.open(mode)) {
        qCDebug(lcModel) << "Can't open the g-code file!" << fileName;
        return false;
    }
    return true;
}

bool GSendModel::LoadFile(const QString& path, int longestCommand)
{
    if (!open(path, QIODevice::ReadOnly))
        return false;
    scan(file, longestCommand);
    file.seek(0);
    qCDebug(lcModel) << tr("total comands : %1").arg(commandCount);
    return true;
}

bool GSendModel::openGrowing(const GrowingFilePtr& growingFile)
{
    if (!growingFile)
        return false;
    // A writer that has published nothing may not have made the file yet: it is opened once
    // bytes are published.
    const bool nothingYet = growingFile->completeBytes() == 0 && !growingFile->finished();
    if (!open(growingFile->path(), growingMode) && !nothingYet)
        return false;
    growing = growingFile;
    linesCounted = false;
    return true;
}

bool GSendModel::countLinesOnceFinished()
{
    if (linesCounted)
        return true;
    if (!growing || !growing->finished())
        return false;
    QFile whole(fileName);
    if (!whole.open(QIODevice::ReadOnly))
        return false;
    commandCount = lineCount = firstNulLine = 0;
    scan(whole, 0);
    linesCounted = true;
    return true;
}

// One pass over the bytes in blocks: lines, lines that begin with "G", the layer count a
// slicer may have noted, the first NUL byte and the first command longer than longestCommand.
void GSendModel::scan(QIODevice& from, int longestCommand)
{
    // Only a line whose bytes exceed the limit is cut into its command; the part of it read in
    // earlier blocks is kept (up to a bound: beyond it the line is too long whatever it holds).
    const int keptOfALine = longestCommand > 0 ? 4 * longestCommand + 4096 : 0;
    QByteArray earlierPart;
    auto checkLength = [&](const char* begin, const char* end) {
        if (longLine > 0 || longestCommand <= 0 || earlierPart.size() + (end - begin) <= longestCommand)
            return;
        const QByteArray command = GcodeLine::command(earlierPart + QByteArray(begin, int(end - begin)));
        if (command.size() > longestCommand && !command.startsWith("M109")) {
            longLine = lineCount + 1;
            longLength = command.size();
        }
    };
    static const QRegExp layers(QStringLiteral(";Layer count: *([0-9]*)"));
    static const QByteArray layerMark(";Layer count:");
    bool lineStart = true;
    bool afterCR = false;
    bool lineOpen = false;
    QByteArray markLine; // a line that holds the layer mark, kept until it ends
    bool inMark = false;
    for (;;) {
        const QByteArray block = from.read(blockSize);
        if (block.isEmpty())
            break;
        const char* data = block.constData();
        int lineBegin = 0; // where the open line begins in this block
        for (int i = 0; i < block.size(); ++i) {
            const char c = data[i];
            if (c == '\n' && afterCR) {
                afterCR = false;
                lineBegin = i + 1;
                continue;
            }
            afterCR = c == '\r';
            if (c == '\n' || c == '\r') {
                checkLength(data + lineBegin, data + i);
                earlierPart.clear();
                lineBegin = i + 1;
                ++lineCount;
                lineStart = true;
                lineOpen = false;
                if (inMark && layers.indexIn(QString::fromLatin1(markLine)) >= 0)
                    qCDebug(lcModel) << "total layers is :" << layers.cap(1);
                inMark = false;
                markLine.clear();
                continue;
            }
            if (c == '\0' && firstNulLine == 0)
                firstNulLine = lineCount + 1;
            if (lineStart && c == 'G')
                ++commandCount;
            if (lineStart && c == ';' && block.size() - i >= layerMark.size() &&
                std::memcmp(data + i, layerMark.constData(), size_t(layerMark.size())) == 0)
                inMark = true;
            if (inMark && markLine.size() < 256)
                markLine.append(c);
            lineStart = false;
            lineOpen = true;
        }
        if (keptOfALine > 0 && lineBegin < block.size() && earlierPart.size() < keptOfALine)
            earlierPart += block.mid(lineBegin, keptOfALine - earlierPart.size());
    }
    if (lineOpen) {
        checkLength(nullptr, nullptr);
        ++lineCount;
    }
}

bool GSendModel::readLine(QByteArray* line)
{
    for (;;) {
        if (skipLineFeed && position < buffer.size()) {
            skipLineFeed = false;
            if (buffer[position] == '\n')
                ++position;
        }
        const char* data = buffer.constData();
        for (int i = position; i < buffer.size(); ++i) {
            if (data[i] == '\n' || data[i] == '\r') {
                lineBeginsAt = bufferOffset + position;
                *line = buffer.mid(position, i - position);
                skipLineFeed = data[i] == '\r';
                position = i + 1;
                ++lineNumber;
                return true;
            }
        }
        // A growing file is read as far as its writer has published; it ends once finished.
        bool whole = true;
        qint64 wanted = blockSize;
        if (growing) {
            whole = growing->finished(); // asked first: the bytes complete by then are all there is
            wanted = std::min<qint64>(blockSize, growing->completeBytes() - (bufferOffset + buffer.size()));
            if (wanted > 0 && !file.isOpen() && !file.open(growingMode)) {
                // Published, yet not there: nothing of it can be sent.
                refusedAt = lineNumber + 1;
                refusalText = tr("Line %1: the file cannot be opened: %2.").arg(refusedAt).arg(file.errorString());
                return false;
            }
        }
        const QByteArray more = file.isOpen() && wanted > 0 ? file.read(wanted) : QByteArray();
        if (more.isEmpty()) {
            if (!whole)
                return false;
            if (position >= buffer.size()) {
                atEnd = true;
                return false;
            }
            // The last line, without a line end.
            lineBeginsAt = bufferOffset + position;
            *line = buffer.mid(position);
            position = buffer.size();
            ++lineNumber;
            return true;
        }
        bufferOffset += position;
        buffer = buffer.mid(position) + more;
        position = 0;
    }
}

bool GSendModel::next(QString* command, int* line)
{
    QByteArray raw;
    while (readLine(&raw)) {
        if (refusedAt > 0 && lineNumber >= refusedAt)
            return false;
        if (gate && lineNumber > gatedThrough) {
            gatedThrough = lineNumber;
            const QString reason = gate(lineNumber, raw);
            if (!reason.isEmpty()) {
                refusedAt = lineNumber;
                refusalText = reason;
                return false;
            }
        }
        raw = GcodeLine::command(raw);
        if (!GcodeLine::isSent(raw))
            continue;
        *command = QString::fromLatin1(raw);
        *line = lineNumber;
        lastPlace = {lineBeginsAt, lineNumber - 1};
        return true;
    }
    return false;
}

bool GSendModel::seek(const Place& place)
{
    if (!file.isOpen() || !file.seek(place.offset))
        return false;
    buffer.clear();
    position = 0;
    bufferOffset = place.offset;
    lineNumber = place.linesBefore;
    skipLineFeed = false;
    atEnd = false;
    return true;
}

QString GSendModel::NextCommand()
{
    QString command;
    int line = 0;
    current = next(&command, &line) ? command + QLatin1Char('\n') : QStringLiteral("end");
    return current;
}

void GSendModel::Reset()
{
    current.clear();
    commandCount = 0;
}
