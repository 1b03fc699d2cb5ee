#include "GSendModel.h"

#include <QDebug>
#include <QRegExp>

GSendModel::GSendModel(QObject* parent)
    : QObject(parent), file(QStringLiteral("test.gcode")), fileName(QStringLiteral("test.gcode")), stream(&file)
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
    stream.setDevice(&file);
    const qint64 start = file.pos();

    QRegExp layers(QStringLiteral(";Layer count: *([0-9]*)"));
    while (file.isOpen() && !stream.atEnd()) {
        const QString line = stream.readLine();
        if (line.startsWith(QLatin1Char('G')))
            ++commandCount;
        if (line.contains(QLatin1String(";Layer count:")) && layers.indexIn(line) >= 0)
            qDebug() << "total layers is :" << layers.cap(1);
    }
    if (file.isOpen())
        stream.seek(start);
    qDebug() << tr("total comands : %1").arg(commandCount);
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
