/*
 * Builds the job panel and feeds its console. logSent, logReply and logError add a timestamped
 * line to the ConsoleLog and start a 100 ms timer. Each tick moves the waiting batch into the list
 * model, leaving out acknowledgements while "hide ok" is checked. The timer stops itself on the
 * first tick that finds nothing waiting, so an idle console costs no ticks. Toggling "hide ok"
 * redraws every kept line under the new filter. Progress is shown on a 0 to 1000 scale, with the
 * caller's text as the bar's label.
 */
#include "JobMonitor.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

JobMonitor::JobMonitor(QWidget* parent) : QWidget(parent)
{
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progressJob"));
    // A thousand steps give the bar a resolution of a tenth of a percent.
    progress->setRange(0, 1000);
    progress->setValue(0);
    progress->setTextVisible(true);
    progress->setFormat(QString());

    machineState = new QLabel(tr("Disconnected"), this);
    machineState->setObjectName(QStringLiteral("labelMachineState"));
    jobSummary = new QLabel(this);
    jobSummary->setObjectName(QStringLiteral("labelJobSummary"));
    jobSummary->setWordWrap(true);

    consoleLines = new ConsoleModel(this);
    console = new QListView(this);
    console->setObjectName(QStringLiteral("consoleView"));
    console->setModel(consoleLines);
    // Every row is one line of one font: the view lays out only what is on screen.
    console->setUniformItemSizes(true);
    console->setLayoutMode(QListView::SinglePass);
    console->setEditTriggers(QAbstractItemView::NoEditTriggers);
    console->setSelectionMode(QAbstractItemView::ExtendedSelection);
    console->setFont(QFont(QStringLiteral("Monospace"), 8));

    hideOk = new QCheckBox(tr("hide ok"), this);
    hideOk->setObjectName(QStringLiteral("checkHideOk"));
    hideOk->setChecked(true);
    connect(hideOk, &QCheckBox::toggled, this, &JobMonitor::rebuildView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(progress);
    layout->addWidget(machineState);
    layout->addWidget(jobSummary);
    layout->addWidget(console, 1);
    layout->addWidget(hideOk);

    sinceStart.start();
    flushTimer.setInterval(100);
    connect(&flushTimer, &QTimer::timeout, this, &JobMonitor::flushConsole);
}

void JobMonitor::logSent(const QString& command)
{
    log.add(ConsoleLog::Kind::Sent, command, now());
    if (!flushTimer.isActive())
        flushTimer.start();
}

void JobMonitor::logReply(const QString& line)
{
    log.add(ConsoleLog::kindOfReply(line), line, now());
    if (!flushTimer.isActive())
        flushTimer.start();
}

void JobMonitor::logError(const QString& text)
{
    log.add(ConsoleLog::Kind::Error, text, now());
    if (!flushTimer.isActive())
        flushTimer.start();
}

void JobMonitor::showProgress(double fraction, const QString& text)
{
    // A NaN or infinite fraction shows as 0, and the rest are clamped to 0..1: 0.4567 becomes 457
    // and 1.3 becomes 1000.
    const double clamped = std::isfinite(fraction) ? std::min(1.0, std::max(0.0, fraction)) : 0.0;
    progress->setValue(int(std::lround(clamped * 1000)));
    progress->setFormat(text);
}

void JobMonitor::clearProgress()
{
    progress->setValue(0);
    progress->setFormat(QString());
}

void JobMonitor::showMachineState(const QString& text)
{
    machineState->setText(text);
}

void JobMonitor::showJobSummary(const QString& text)
{
    jobSummary->setText(text);
}

void JobMonitor::flushConsole()
{
    // Nothing has arrived since the last tick, so the timer stops until the next log call starts
    // it again.
    if (!log.hasPending()) {
        flushTimer.stop();
        return;
    }
    appendToView(log.takeBatch());
}

bool JobMonitor::shown(const ConsoleLog::Line& line) const
{
    // Only acknowledgement lines can be hidden; errors, sent commands and other replies always
    // pass.
    return !(hideOk->isChecked() && line.kind == ConsoleLog::Kind::Acknowledgement);
}

void JobMonitor::appendToView(const std::vector<ConsoleLog::Line>& lines)
{
    QScrollBar* bar = console->verticalScrollBar();
    // Read before appending, so the view follows new lines only when the user was already at the
    // bottom, and scrolling up to read is not undone.
    const bool atBottom = bar->value() == bar->maximum();
    std::vector<const ConsoleLog::Line*> drawn;
    drawn.reserve(lines.size());
    for (const ConsoleLog::Line& line : lines)
        if (shown(line))
            drawn.push_back(&line);
    consoleLines->append(drawn);
    if (atBottom)
        console->scrollToBottom();
}

void JobMonitor::rebuildView()
{
    // Pending lines are dropped from the batch because log.lines() already holds them; taking them
    // at a later tick would show them twice.
    log.takeBatch(); // everything kept is drawn again below
    consoleLines->clear();
    const std::deque<ConsoleLog::Line>& all = log.lines();
    appendToView(std::vector<ConsoleLog::Line>(all.begin(), all.end()));
}

QStringList JobMonitor::shownLines() const
{
    QStringList out;
    for (int row = 0; row < consoleLines->rowCount(); ++row)
        out << consoleLines->data(consoleLines->index(row), Qt::DisplayRole).toString();
    return out;
}
