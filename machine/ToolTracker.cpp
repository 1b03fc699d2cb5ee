#include "ToolTracker.h"

#include <QStringList>

namespace {

// The number of an "M" word: "M3", "M03" and "m3" are all 3; -1 for anything else.
int mCode(const QString& word)
{
    if (word.size() < 2 || word[0].toUpper() != QLatin1Char('M'))
        return -1;
    bool ok = false;
    const int n = word.mid(1).toInt(&ok);
    return ok ? n : -1;
}

} // namespace

void ToolTracker::observe(const QString& command)
{
    // Most commands are moves: no M word, nothing to look at.
    if (!command.contains(QLatin1Char('M'), Qt::CaseInsensitive))
        return;
    const QStringList words = command.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int switching = 0; // +1 on, -1 off
    bool fan = false;
    bool zeroPower = false;
    for (const QString& word : words) {
        const int m = mCode(word);
        fan = fan || m == 106;
        if (m == 3 || m == 4 || m == 106)
            switching = 1;
        else if (m == 5 || m == 107)
            switching = -1;
        else if (word.size() > 1 && word[0].toUpper() == QLatin1Char('S') && word.mid(1).toDouble() == 0)
            zeroPower = true;
    }
    // "M106 S0" is off. "M3 S0" is not: in GRBL's laser mode the moves that follow set the power.
    if (switching > 0 && fan && zeroPower)
        switching = -1;
    if (switching > 0) {
        on = true;
        lastOn = command.trimmed();
    } else if (switching < 0) {
        on = false;
    }
}

void ToolTracker::reset()
{
    on = false;
    lastOn.clear();
}
