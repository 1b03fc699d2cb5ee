/*
 * Edits the shown items' settings in one form: refresh() fills each field from the first shown
 * item with its signals blocked, and a field's change goes through apply(), which asks the
 * document and, when it refuses, shows the document's values again and emits refused with the
 * reason. Route, speed, power and passes use the document's own setters; the other fields pass
 * applyToEach() a change that the document runs on every shown item. The shown ids follow the
 * document: a removed item drops out, and a change to a shown item, this panel's own included,
 * refreshes the form.
 */
#include "BedItemPanel.h"

#include "BedDocument.h"
#include "RouteLabel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSpinBox>

#include <optional>

namespace {

// 0 shows "global": the item takes the job's own setting.
QDoubleSpinBox* optionalValue(QWidget* parent, const char* name, double maximum, const QString& suffix)
{
    // The range starts at 0 so that the special text shows for 0; without keyboard tracking a
    // value reaches the document when typing ends, not on each keystroke.
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(0, maximum);
    box->setDecimals(1);
    box->setSuffix(suffix);
    box->setSpecialValueText(QCoreApplication::translate("BedItemPanel", "global"));
    box->setKeyboardTracking(false);
    return box;
}

std::optional<double> optionalOf(const QDoubleSpinBox* box)
{
    // 0, the minimum, becomes no value, leaving the job's setting in force; any value above it is
    // the item's own.
    return box->value() > 0 ? std::optional<double>(box->value()) : std::nullopt;
}

} // namespace

BedItemPanel::BedItemPanel(BedDocument* bed, QWidget* parent) : QWidget(parent), document(bed)
{
    setObjectName(QStringLiteral("itemSettings"));
    auto* form = new QFormLayout(this);

    route = new QComboBox(this);
    route->setObjectName(QStringLiteral("comboItemRoute"));
    // Each entry's data is the route's number, which refresh() looks up with findData().
    for (GcodeJob::Route r : RouteLabel::routes())
        route->addItem(RouteLabel::text(r), int(r));
    // Speed runs from 0, shown as "global", to 100000 mm/s; power has no suffix.
    speed = optionalValue(this, "spinItemSpeed", 100000, tr(" mm/s"));
    power = optionalValue(this, "spinItemPower", 100000, QString());
    passes = new QSpinBox(this);
    passes->setObjectName(QStringLiteral("spinItemPasses"));
    // At least one pass, up to BedItem::maxPasses.
    passes->setRange(1, BedItem::maxPasses);
    threshold = new QSpinBox(this);
    threshold->setObjectName(QStringLiteral("spinItemThreshold"));
    // Threshold is a level from 0 to 255.
    threshold->setRange(0, 255);
    dither = new QComboBox(this);
    dither->setObjectName(QStringLiteral("comboItemDither"));
    for (Dithering::Kind kind : Dithering::kinds())
        dither->addItem(Dithering::label(kind), int(kind));
    linesPerMm = new QDoubleSpinBox(this);
    linesPerMm->setObjectName(QStringLiteral("spinItemLinesPerMm"));
    linesPerMm->setRange(0.1, BurnResolution::maxLinesPerMm);
    linesPerMm->setDecimals(1);
    // Width starts at 0.1 mm, so the ratio for the width below never divides by a new width of 0;
    // X and Y may be negative.
    const auto millimetres = [this](const char* name, double lowest) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(lowest, 100000);
        box->setDecimals(1);
        box->setSuffix(tr(" mm"));
        box->setKeyboardTracking(false);
        return box;
    };
    width = millimetres("spinItemWidth", 0.1);
    left = millimetres("spinItemX", -100000);
    top = millimetres("spinItemY", -100000);
    turn = new QComboBox(this);
    turn->setObjectName(QStringLiteral("comboItemTurn"));
    // The data is the number of quarter turns, 0 to 3, and it equals the entry's index, which
    // refresh() sets straight from quarterTurns.
    for (int q = 0; q < 4; ++q)
        turn->addItem(tr("%1°").arg(q * 90), q);
    mirror = new QCheckBox(tr("Mirrored"), this);
    mirror->setObjectName(QStringLiteral("checkItemMirror"));
    // The casts give the list one element type; these fields, like the ones made above, report
    // only finished edits.
    for (QAbstractSpinBox* box : {static_cast<QAbstractSpinBox*>(passes), static_cast<QAbstractSpinBox*>(threshold),
                                  static_cast<QAbstractSpinBox*>(linesPerMm)})
        box->setKeyboardTracking(false);

    form->addRow(tr("Route"), route);
    form->addRow(tr("Speed"), speed);
    form->addRow(tr("Power"), power);
    form->addRow(tr("Passes"), passes);
    form->addRow(tr("Threshold"), threshold);
    form->addRow(tr("Dithering"), dither);
    form->addRow(tr("Lines per mm"), linesPerMm);
    form->addRow(tr("Width"), width);
    form->addRow(tr("X"), left);
    form->addRow(tr("Y"), top);
    form->addRow(tr("Rotation"), turn);
    form->addRow(QString(), mirror);

    // currentIndexChanged also fires from refresh(), but its blockers and the showing flag keep
    // that from reaching apply().
    connect(route, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        const auto r = GcodeJob::Route(route->currentData().toInt());
        // The route is taken by value now, while ids is read when the document runs the edit.
        apply([this, r](QString* e) { return document->setRoute(ids, r, e); });
    });
    connect(speed, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this] { apply([this](QString* e) { return document->setSpeed(ids, optionalOf(speed), e); }); });
    connect(power, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this] { apply([this](QString* e) { return document->setPower(ids, optionalOf(power), e); }); });
    connect(passes, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int n) { apply([this, n](QString* e) { return document->setPasses(ids, n, e); }); });
    connect(threshold, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int level) { applyToEach([level](BedItem& i) { i.preparation.threshold = level; }); });
    connect(dither, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        const auto kind = Dithering::Kind(dither->currentData().toInt());
        applyToEach([kind](BedItem& i) { i.preparation.dither = kind; });
    });
    connect(linesPerMm, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double lines) { applyToEach([lines](BedItem& i) { i.preparation.linesPerMm = lines; }); });
    // The height follows the same ratio: a 20 by 10 mm item set to 40 mm is scaled by 2 to 40 by
    // 20.
    connect(width, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double w) {
        // Each item keeps its own proportions.
        applyToEach([w](BedItem& i) { i.placement.size *= w / i.placement.size.width(); });
    });
    connect(left, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double x) { applyToEach([x](BedItem& i) { i.placement.position.setX(x); }); });
    connect(top, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double y) { applyToEach([y](BedItem& i) { i.placement.position.setY(y); }); });
    connect(turn, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        const int q = turn->currentData().toInt();
        // The remainder is odd exactly when the turn changes by one or three quarters: going from
        // 0 to 1 or from 3 to 0, whose remainder is -1, swaps a 20 by 10 size to 10 by 20, while
        // going from 3 to 1 gives 0 and keeps it.
        applyToEach([q](BedItem& i) {
            // A quarter turn more or less swaps the sides the item takes on the bed.
            if ((q - i.placement.quarterTurns) % 2 != 0)
                i.placement.size.transpose();
            i.placement.quarterTurns = q;
        });
    });
    connect(mirror, &QCheckBox::toggled, this,
            [this](bool on) { applyToEach([on](BedItem& i) { i.placement.mirrored = on; }); });
    // Another edit of the shown items (a move, a project) shows here too.
    connect(bed, &BedDocument::itemChanged, this, [this](int id) {
        // Changes to items not shown are ignored.
        if (ids.contains(id))
            refresh();
    });
    // removeAll() returns how many were taken out, so the form refreshes only when a shown item
    // went, and it is disabled once none are left.
    connect(bed, &BedDocument::itemRemoved, this, [this](int id) {
        if (ids.removeAll(id))
            refresh();
    });
    refresh();
}

void BedItemPanel::showItems(const QList<int>& shown)
{
    // The ids are taken as given, in their order; the first one decides what the form shows.
    ids = shown;
    refresh();
}

void BedItemPanel::refresh()
{
    // Only the first item's values are shown; with several items, editing a field writes that one
    // value to all of them.
    const BedItem* first = ids.isEmpty() ? nullptr : document->item(ids.first());
    // The form is disabled when nothing is shown or when the document has no item with the first
    // id.
    setEnabled(first != nullptr);
    if (!first)
        return;
    // The flag makes apply() ignore any change raised while the fields are filled, alongside the
    // blockers.
    showing = true;
    const QList<QWidget*> fields{route, speed,  power, passes, threshold, dither,
                                 linesPerMm, width, left,  top,    turn,      mirror};
    // The blockers live until refresh() returns, and then each field sends signals again.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* field : fields)
        blockers.push_back(std::make_unique<QSignalBlocker>(field));
    route->setCurrentIndex(route->findData(int(first->route)));
    speed->setValue(first->speed.value_or(0));
    power->setValue(first->power.value_or(0));
    passes->setValue(first->passes);
    threshold->setValue(first->preparation.threshold);
    dither->setCurrentIndex(dither->findData(int(first->preparation.dither)));
    linesPerMm->setValue(first->preparation.linesPerMm);
    width->setValue(first->placement.size.width());
    left->setValue(first->placement.position.x());
    top->setValue(first->placement.position.y());
    turn->setCurrentIndex(first->placement.quarterTurns);
    mirror->setChecked(first->placement.mirrored);
    showing = false;
}

void BedItemPanel::apply(const std::function<bool(QString*)>& edit)
{
    // Nothing is sent while the form is being filled or when no item is shown.
    if (showing || ids.isEmpty())
        return;
    QString problem;
    // On refusal the form shows the document's values again before refused carries the reason.
    if (!edit(&problem)) {
        refresh();
        emit refused(problem);
    }
}

void BedItemPanel::applyToEach(const std::function<void(BedItem&)>& change)
{
    // The change is held by reference, which is valid because apply() runs the edit before
    // returning.
    apply([this, &change](QString* e) { return document->edit(ids, change, e); });
}
