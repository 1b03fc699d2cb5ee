#include "GSendModel.h"

#include <QDebug>
#include <QRegExp>

#include <algorithm>
#include <cstring>

GSendModel::GSendModel(QObject* parent)
    : QObject(parent), file(QStringLiteral("test.gcode")), fileName(QStringLiteral("test.gcode")),
      stream(&file)
{
}

void GSendModel::LoadFile(const QString& path)
{
    commandCount = 0;
    fileName = path;
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qDebug() << "Can't open the g-code file!" << fileName;
    const qint64 start = file.pos();
    if (file.isOpen()) {
        countCommands();
        file.seek(start);
    }
    // Attached again, so nothing read for the count is left in the stream's buffer.
    stream.setDevice(&file);
    qDebug() << tr("total comands : %1").arg(commandCount);
}

// Counts the lines that begin with "G" for the log, scanning the bytes in blocks: a print
// file of hundreds of megabytes is counted in a fraction of the time a line-by-line read takes.
void GSendModel::countCommands()
{
    static const QByteArray layerMark(";Layer count:");
    QRegExp layers(QStringLiteral(";Layer count: *([0-9]*)"));
    constexpr int maxCarry = 1 << 20;
    QByteArray pending; // the unfinished last line of the previous block
    bool lineStart = true;
    auto lineEnd = [](char c) { return c == '\n' || c == '\r'; };
    auto reportLayers = [&](const char* line, int length) {
        if (!::memmem(line, size_t(length), layerMark.constData(), size_t(layerMark.size())))
            return;
        if (layers.indexIn(QString::fromLatin1(line, length)) >= 0)
            qDebug() << "total layers is :" << layers.cap(1);
    };
    for (;;) {
        const QByteArray block = file.read(1 << 20);
        if (block.isEmpty())
            break;
        const char* data = block.constData();
        const int size = block.size();
        int from = 0;
        for (int i = 0; i < size; ++i) {
            if (lineStart && data[i] == 'G')
                ++commandCount;
            lineStart = false;
            // The line ends at the first line feed or carriage return, whichever comes first.
            const char* lf = static_cast<const char*>(std::memchr(data + i, '\n', size_t(size - i)));
            const size_t searched = size_t((lf ? lf : data + size) - (data + i));
            const char* cr = static_cast<const char*>(std::memchr(data + i, '\r', searched));
            const char* end = cr ? cr : lf;
            if (!end)
                break;
            i = int(end - data);
            if (!pending.isEmpty()) {
                pending.append(data + from, i - from);
                reportLayers(pending.constData(), pending.size());
                pending.clear();
            } else {
                reportLayers(data + from, i - from);
            }
            from = i + 1;
            lineStart = lineEnd(*end);
        }
        if (from < size && pending.size() < maxCarry)
            pending.append(data + from, std::min(size - from, maxCarry - pending.size()));
    }
    if (!pending.isEmpty())
        reportLayers(pending.constData(), pending.size());
}

QString GSendModel::NextCommand()
{
    // The last line of a file is a command like any other, also without a line end after it.
    for (;;) {
        if (!file.isOpen() || stream.atEnd()) {
            current = QStringLiteral("end");
            return current;
        }
        const QString line = stream.readLine() + QLatin1Char('\n');
        if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('\n')) ||
            line.startsWith(QLatin1String("M109")))
            continue;
        // A comment is cut at the last ";" of the line, keeping the blanks before it: what the
        // pattern "(.*) *;" captures, found without its quadratic backtracking on long lines.
        const int semicolon = line.lastIndexOf(QLatin1Char(';'));
        current = semicolon >= 0 ? line.left(semicolon) + QLatin1Char('\n') : line;
        qDebug() << "read gcode:" << current;
        return current;
    }
}

void GSendModel::Reset()
{
    current.clear();
    commandCount = 0;
}
