#include "JobMonitor.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

JobMonitor::JobMonitor(QWidget* parent) : QWidget(parent)
{
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progressJob"));
    progress->setRange(0, 1000);
    progress->setValue(0);
    progress->setTextVisible(true);
    progress->setFormat(QString());

    machineState = new QLabel(tr("Disconnected"), this);
    machineState->setObjectName(QStringLiteral("labelMachineState"));
    jobSummary = new QLabel(this);
    jobSummary->setObjectName(QStringLiteral("labelJobSummary"));
    jobSummary->setWordWrap(true);

    console = new QPlainTextEdit(this);
    console->setObjectName(QStringLiteral("consoleView"));
    console->setReadOnly(true);
    console->setMaximumBlockCount(ConsoleLog::capacity);
    console->setLineWrapMode(QPlainTextEdit::NoWrap);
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

    flushTimer.setInterval(100);
    connect(&flushTimer, &QTimer::timeout, this, &JobMonitor::flushConsole);
}

void JobMonitor::logSent(const QString& command)
{
    log.add(ConsoleLog::Kind::Sent, command, QTime::currentTime());
    if (!flushTimer.isActive())
        flushTimer.start();
}

void JobMonitor::logReply(const QString& line)
{
    log.add(ConsoleLog::kindOfReply(line), line, QTime::currentTime());
    if (!flushTimer.isActive())
        flushTimer.start();
}

void JobMonitor::logError(const QString& text)
{
    log.add(ConsoleLog::Kind::Error, text, QTime::currentTime());
    if (!flushTimer.isActive())
        flushTimer.start();
}

void JobMonitor::showProgress(double fraction, const QString& text)
{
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
    if (!log.hasPending()) {
        flushTimer.stop();
        return;
    }
    appendToView(log.takeBatch());
}

bool JobMonitor::shown(const ConsoleLog::Line& line) const
{
    return !(hideOk->isChecked() && line.kind == ConsoleLog::Kind::Acknowledgement);
}

void JobMonitor::appendToView(const std::vector<ConsoleLog::Line>& lines)
{
    QTextCharFormat plain;
    QTextCharFormat error;
    error.setForeground(QColor(0xC0, 0x00, 0x00));
    QScrollBar* bar = console->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();

    QTextCursor cursor(console->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    bool first = console->document()->isEmpty();
    for (const ConsoleLog::Line& line : lines) {
        if (!shown(line))
            continue;
        if (!first)
            cursor.insertBlock();
        first = false;
        cursor.insertText(ConsoleLog::format(line), line.kind == ConsoleLog::Kind::Error ? error : plain);
    }
    cursor.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
}

void JobMonitor::rebuildView()
{
    log.takeBatch(); // everything kept is redrawn below
    console->clear();
    const std::deque<ConsoleLog::Line>& all = log.lines();
    appendToView(std::vector<ConsoleLog::Line>(all.begin(), all.end()));
}
