#include "GSendModel.h"

#include "GcodeLine.h"

#include <QLoggingCategory>
#include <QRegExp>

#include <cstring>

Q_LOGGING_CATEGORY(lcModel, "quorvex.gcode")

namespace {
constexpr int blockSize = 1 << 16;
}

GSendModel::GSendModel(QObject* parent)
    : QObject(parent), file(QStringLiteral("test.gcode")), fileName(QStringLiteral("test.gcode"))
{
}

bool GSendModel::LoadFile(const QString& path)
{
    commandCount = lineCount = firstNulLine = lineNumber = 0;
    buffer.clear();
    position = 0;
    skipLineFeed = false;
    fileName = path;
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcModel) << "Can't open the g-code file!" << fileName;
        return false;
    }
    scan();
    file.seek(0);
    qCDebug(lcModel) << tr("total comands : %1").arg(commandCount);
    return true;
}

// One pass over the bytes in blocks: lines, lines that begin with "G", the layer count a
// slicer may have noted, and the first NUL byte.
void GSendModel::scan()
{
    static const QRegExp layers(QStringLiteral(";Layer count: *([0-9]*)"));
    static const QByteArray layerMark(";Layer count:");
    bool lineStart = true;
    bool afterCR = false;
    bool lineOpen = false;
    QByteArray markLine; // a line that holds the layer mark, kept until it ends
    bool inMark = false;
    for (;;) {
        const QByteArray block = file.read(blockSize);
        if (block.isEmpty())
            break;
        const char* data = block.constData();
        for (int i = 0; i < block.size(); ++i) {
            const char c = data[i];
            if (c == '\n' && afterCR) {
                afterCR = false;
                continue;
            }
            afterCR = c == '\r';
            if (c == '\n' || c == '\r') {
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
    }
    if (lineOpen)
        ++lineCount;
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
                *line = buffer.mid(position, i - position);
                skipLineFeed = data[i] == '\r';
                position = i + 1;
                ++lineNumber;
                return true;
            }
        }
        const QByteArray more = file.isOpen() ? file.read(blockSize) : QByteArray();
        if (more.isEmpty()) {
            if (position >= buffer.size())
                return false;
            // The last line, without a line end.
            *line = buffer.mid(position);
            position = buffer.size();
            ++lineNumber;
            return true;
        }
        buffer = buffer.mid(position) + more;
        position = 0;
    }
}

bool GSendModel::next(QString* command, int* line)
{
    QByteArray raw;
    while (readLine(&raw)) {
        raw = GcodeLine::command(raw);
        if (!GcodeLine::isSent(raw))
            continue;
        *command = QString::fromLatin1(raw);
        *line = lineNumber;
        return true;
    }
    return false;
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
