#pragma once

#include "Base64.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// Reads a project's JSON text in slices and takes its base64 strings out as they pass,
// decoding each straight into the bytes of its source. Qt's JSON parser copies every string
// twice and turns it into UTF-16, which costs many times the reading of the file; and a project
// read this way never holds its whole text in memory. Every string value of a "data" key
// stands in the remaining text as "\u0000" followed by its number; the rest of the JSON is
// left to the parser.
class JsonDataStrings
{
public:
    // textSize: the length of the whole text, which bounds what one string can decode to.
    explicit JsonDataStrings(qint64 textSize) : total(textSize) {}

    void feed(const char* text, qint64 n);
    // False, with error() set, when the text ended inside a string.
    bool finish();

    const QByteArray& rest() const { return remaining; }
    QString error() const { return problem; }

    // What became of a data string: decoded, never there (or taken before), not complete base64
    // ("\/" is the only escape it may hold), or larger than BedLimits::maxSourceBytes.
    enum class Decoded
    {
        Ok,
        Missing,
        NotBase64,
        TooLarge
    };
    // Takes the decoded bytes of string number; each can be taken once.
    Decoded take(int number, QByteArray* bytes);

    // The number of the string a value of the remaining text stands for, or -1 when it stands
    // for none (it does not start with "\u0000").
    static int placeholder(const QString& value);
    // The offset in the original text of an offset in rest().
    qint64 originalOffset(qint64 restOffset) const;

private:
    enum class State
    {
        Outside,
        InString,
        InData
    };
    // After the key "data" and its colon, the next string is a data string.
    enum class After
    {
        Other,
        DataKey,
        DataColon
    };
    struct Data
    {
        std::unique_ptr<Base64::Decoder> decoder;
        QByteArray bytes;
        Decoded state = Decoded::Ok;
        bool taken = false;
    };

    qint64 outside(const char* p, qint64 n);
    qint64 inString(const char* p, qint64 n);
    qint64 inData(const char* p, qint64 n);
    // Closes the data string whose closing quote ends at end in the original text.
    void endData(qint64 end);

    qint64 total = 0;
    qint64 consumed = 0; // of the original text, before the slice being read
    qint64 here = 0;     // offset in the original text of the part being read
    State state = State::Outside;
    After after = After::Other;
    bool escaped = false;       // the last character in a string was an unescaped backslash
    qint64 stringStart = 0;     // offset in the original text of the open string's quote
    int stringLength = 0;       // characters of a non-data string so far, up to 5
    bool stringIsData = false;  // the open non-data string reads "data" so far
    QByteArray remaining;
    std::vector<Data> strings;
    // Where each placeholder ends in rest() and how much shorter the text is from there.
    std::vector<std::pair<qint64, qint64>> shifts;
    QString problem;
};
