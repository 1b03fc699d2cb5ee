#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Takes the long base64 strings out of a project's JSON text before the text is parsed: Qt's
// parser copies each string twice and converts it to UTF-16, which costs many times the reading
// of the file. Every string value of a "data" key that holds no escape is cut out and stands in
// the remaining text as "\u0000" followed by its number; the spans point into the original text.
class JsonDataStrings
{
public:
    struct Span
    {
        qint64 offset = 0; // of the first character inside the quotes
        qint64 length = 0;
    };

    // Scans text; false with error() set when the text ends inside a string.
    bool cut(const QByteArray& text);

    const QByteArray& rest() const { return remaining; }
    const std::vector<Span>& spans() const { return cutSpans; }
    QString error() const { return problem; }

    // The number of the span a string of the remaining text stands for, or -1 when it stands for
    // none (it does not start with "\u0000").
    static int placeholder(const QString& value);
    // The offset in the original text of an offset in rest().
    qint64 originalOffset(qint64 restOffset) const;

private:
    QByteArray remaining;
    std::vector<Span> cutSpans;
    // Where each placeholder ends in rest() and how many bytes the text was shorter from there.
    std::vector<std::pair<qint64, qint64>> shifts;
    QString problem;
};
