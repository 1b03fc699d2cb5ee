#pragma once

#include "GcodeStep.h"

// The words of one G-code line, gathered before any of them changes the machine's state:
// the axis and parameter values, the G- and M-codes this reader acts on, and the first fault.
struct GcodeWords
{
    enum Letter
    {
        X,
        Y,
        Z,
        I,
        J,
        K,
        R,
        F,
        S,
        P,
        Count
    };
    // Left unset where no word gave them: clearing them for every line costs more than the
    // rest of a short line's reading.
    double value[Count];
    unsigned present = 0;

    int motion = -1; // 0..3
    bool dwell = false, home = false, setPosition = false;
    int units = 0;    // 20 or 21
    int distance = 0; // 90 or 91
    int spindle = 0;  // 3, 4 or 5
    int fan = 0;      // 106 or 107
    bool systemHome = false;
    GcodeStep::Skip skip = GcodeStep::Skip::None;

    bool has(int letter) const { return present & (1u << letter); }
    double get(int letter) const { return has(letter) ? value[letter] : 0; }
    void set(int letter, double v)
    {
        value[letter] = v;
        present |= 1u << letter;
    }
    bool any(Letter a, Letter b, Letter c) const { return has(a) || has(b) || has(c); }
    void fail(GcodeStep::Skip why)
    {
        if (skip == GcodeStep::Skip::None)
            skip = why;
    }
};

// Reads the words of a line. Comments in parentheses and after ";", line numbers and the
// checksum after "*" are dropped; numbers are parsed by hand, without QString or strtod.
GcodeWords gatherWords(const char* begin, const char* end);

// One word of a line as it is written: its letter, its number and how the number was written,
// for the checks that care about the spelling as well as the value.
struct GcodeWord
{
    enum class Number
    {
        Plain,    // a sign, digits and at most one point: the only form every firmware reads
        Exponent, // digits followed by an exponent, "1e5"
        Named,    // "nan", "inf" or "infinity"
        Missing   // the letter stands alone
    };
    char letter = 0; // upper case
    double value = 0;
    Number number = Number::Plain;
    const char* begin = nullptr; // the letter
    const char* end = nullptr;   // after the number
};

// Walks through the words of a line, one at a time: the one word reader behind gatherWords
// and the firmware checks. Blanks and comments between words are passed over.
class GcodeWordReader
{
public:
    enum class Next
    {
        Word,     // *word holds the next word
        End,      // nothing but blanks and comments is left
        Checksum, // a "*" is next; position() is at it
        Stray     // a character that starts no word is next; position() is at it
    };

    GcodeWordReader(const char* begin, const char* end) : p(begin), end(end) {}
    Next next(GcodeWord* word);
    const char* position() const { return p; }

private:
    const char* p;
    const char* end;
};

namespace GcodeChars {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

inline char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

} // namespace GcodeChars
