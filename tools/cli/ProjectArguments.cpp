/*
 * Reads the arguments of "project new" into an output path and a list of items, against one static
 * table of options. Each table entry holds its names, the name of its value (or none) and a lambda
 * that stores the value in an Item. parse walks the arguments in order: a bare word becomes the
 * output, --add opens a new item, and any other option is found in the table and applied to the
 * last item opened. The first problem stops the walk through fail, which keeps the message for
 * error(). optionsHelp prints from the same table, so the help and the parser cannot disagree.
 */
#include "ProjectArguments.h"

#include "RouteName.h"

#include <cmath>
#include <functional>

namespace {

using Apply = std::function<QString(ProjectArguments::Item&, const QString& value)>;

// One row of the table. names holds every spelling that find accepts. apply returns an empty
// string on success, otherwise the end of the message that parse prefixes with the option and the
// item number.
struct Option
{
    QStringList names;
    const char* valueName; // nullptr for an option without a value
    const char* description;
    Apply apply;
};

QString number(const QString& value, std::optional<double>* target)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return QStringLiteral("needs a number, not '%1'").arg(value);
    *target = v;
    return QString();
}

// Any int that toInt accepts is taken, so "2.5" fails here while "-7" passes. The range is left to
// the item's own checks.
QString whole(const QString& value, std::optional<int>* target)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok)
        return QStringLiteral("needs a whole number, not '%1'").arg(value);
    *target = v;
    return QString();
}

// The keys in the order Dithering::kinds() gives them, used both in the --dither error and at the
// end of the help.
QString ditherNames()
{
    QStringList keys;
    for (Dithering::Kind k : Dithering::kinds())
        keys << Dithering::key(k);
    return keys.join(QStringLiteral(", "));
}

// The table is a function-local static, built once on first use and shared by find and
// optionsHelp. Its order is the order of the help lines.
const std::vector<Option>& options()
{
    using Item = ProjectArguments::Item;
    static const std::vector<Option> table{
        {{"--route"}, "ROUTE", "outline, grey, bw, power or cnc (default: grey for pictures, outline for drawings).",
         [](Item& i, const QString& v) {
             GcodeJob::Route route;
             if (!RouteName::fromKey(v, &route))
                 return QStringLiteral("needs one of %1, not '%2'").arg(RouteName::keys().join(", "), v);
             i.route = route;
             return QString();
         }},
        {{"--width"}, "MM", "Width on the bed; the height follows (default: its own size, fitted to the bed).",
         [](Item& i, const QString& v) { return number(v, &i.width); }},
        {{"-x", "--x"}, "MM", "Left edge on the bed (default 0).", [](Item& i, const QString& v) { return number(v, &i.x); }},
        {{"-y", "--y"}, "MM", "Top edge on the bed (default 0).", [](Item& i, const QString& v) { return number(v, &i.y); }},
        {{"--turns"}, "N", "Quarter turns clockwise, 0 to 3 (default 0).",
         [](Item& i, const QString& v) { return whole(v, &i.turns); }},
        {{"--mirror"}, nullptr, "Mirror left to right.",
         [](Item& i, const QString&) {
             i.mirror = true;
             return QString();
         }},
        {{"--passes"}, "N", "Times outlines and cuts run their paths (default 1).",
         [](Item& i, const QString& v) { return whole(v, &i.passes); }},
        {{"--speed"}, "MM_S", "Burning speed of this item (default: the stored one).",
         [](Item& i, const QString& v) { return number(v, &i.speed); }},
        {{"--power"}, "S", "Tool power of this item (default: the stored one).",
         [](Item& i, const QString& v) { return number(v, &i.power); }},
        {{"--lines-per-mm"}, "N", "Burn resolution of a picture (default: the stored one).",
         [](Item& i, const QString& v) { return number(v, &i.linesPerMm); }},
        {{"--level"}, "T", "Threshold 0 to 255 (default: the stored one).",
         [](Item& i, const QString& v) {
             // --level and --dither exclude each other within one item. The test is on the other
             // optional being set, so whichever comes second fails: "--level 128 --dither K" fails
             // at --dither.
             if (i.dither)
                 return QStringLiteral("cannot go with --dither on one item");
             return whole(v, &i.level);
         }},
        {{"--dither"}, "KIND", "Dithering kind of the grey route.",
         [](Item& i, const QString& v) {
             if (i.level)
                 return QStringLiteral("cannot go with --level on one item");
             Dithering::Kind kind;
             if (!Dithering::fromKey(v, &kind))
                 return QStringLiteral("needs one of %1, not '%2'").arg(ditherNames(), v);
             i.dither = kind;
             return QString();
         }},
    };
    return table;
}

// A linear search through each row's spellings, so "-x" and "--x" reach the same row. Anything
// absent gives nullptr, which parse reports as unknown.
const Option* find(const QString& name)
{
    for (const Option& o : options())
        if (o.names.contains(name))
            return &o;
    return nullptr;
}

} // namespace

// Stores the message and returns false, so each error site can end with a single return fail(...).
bool ProjectArguments::fail(const QString& text)
{
    problem = text;
    return false;
}

bool ProjectArguments::parse(const QStringList& args)
{
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        // Help wins wherever it appears and skips the final checks for output and items. An error
        // in an earlier argument still fails first.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            help = true;
            return true;
        }
        // A lone "-" counts as the output name, like any word without a leading dash. A second
        // such word is refused, because inputs are only taken after --add.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            if (!out.isEmpty())
                return fail(QStringLiteral("'%1': project new takes one output file; each input follows --add").arg(arg));
            out = arg;
            continue;
        }
        // "--width=50" is "--width 50".
        QString value;
        bool inlineValue = false;
        const int equals = arg.indexOf(QLatin1Char('='));
        // Only long options are split at '=', and only when the '=' is past the first character.
        // So "--width=50" splits, while "-x=5" is looked up whole and is unknown.
        if (arg.startsWith(QLatin1String("--")) && equals > 0) {
            value = arg.mid(equals + 1);
            arg = arg.left(equals);
            inlineValue = true;
        }
        if (arg == QLatin1String("--add")) {
            // The file after --add may not start with "--", so "--add --width 5" fails here rather
            // than making an item named "--width".
            if (!inlineValue && (i + 1 >= args.size() || args[i + 1].startsWith(QLatin1String("--"))))
                return fail(QStringLiteral("--add needs a file"));
            list.push_back(Item());
            list.back().file = inlineValue ? value : args[++i];
            continue;
        }
        const Option* option = find(arg);
        if (!option)
            return fail(QStringLiteral("unknown option '%1'").arg(arg));
        // Every option except --add needs an item to belong to.
        if (list.empty())
            return fail(QStringLiteral("%1 belongs to an item: give --add FILE before it").arg(arg));
        // A separate value is taken whatever it looks like. So "--width --x" hands "--x" to
        // number, which fails with "needs a number, not '--x'".
        if (option->valueName && !inlineValue) {
            if (i + 1 >= args.size())
                return fail(QStringLiteral("%1 needs a value (%2)").arg(arg, QLatin1String(option->valueName)));
            value = args[++i];
        } else if (!option->valueName && inlineValue) {
            return fail(QStringLiteral("%1 takes no value").arg(arg));
        }
        // The item number is 1-based, for example "--width of item 2 needs a number, not 'abc'".
        const QString wrong = option->apply(list.back(), value);
        if (!wrong.isEmpty())
            return fail(QStringLiteral("%1 of item %2 %3").arg(arg).arg(list.size()).arg(wrong));
    }
    // These checks run only after every argument has been read, so the output may come before,
    // between or after the items.
    if (out.isEmpty())
        return fail(QStringLiteral("project new needs an output file"));
    if (list.empty())
        return fail(QStringLiteral("project new needs at least one --add FILE"));
    return true;
}

QString ProjectArguments::optionsHelp()
{
    QString text;
    for (const Option& o : options()) {
        QString left = o.names.join(QStringLiteral(", "));
        if (o.valueName)
            left += QLatin1Char(' ') + QLatin1String(o.valueName);
        // arg(left, -22) pads the left column with spaces to 22 characters, aligned left. A longer
        // left column pushes its description further right.
        text += QStringLiteral("  %1 %2\n").arg(left, -22).arg(QLatin1String(o.description));
    }
    return text + QStringLiteral("  Dithering kinds: %1.\n").arg(ditherNames());
}
