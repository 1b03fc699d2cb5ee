/*
 * Records every prompt the code under test would show, and answers file dialogs and confirmations
 * from the queues declared in the header. Construction installs the object as the prompt handler
 * and destruction sets it to null, so prompts are recorded only while an instance is alive.
 */
#include "RecordingPrompts.h"

RecordingPrompts::RecordingPrompts()
{
    UserPrompt::setHandler(this);
}

RecordingPrompts::~RecordingPrompts()
{
    UserPrompt::setHandler(nullptr);
}

void RecordingPrompts::showMessage(QWidget* parent, Severity severity, const QString& title,
                                   const QString& text)
{
    messages.append({severity, title, text, parent});
}

QString RecordingPrompts::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter)
{
    dialogParents << parent;
    dialogCaptions << caption;
    dialogDirs << dir;
    dialogFilters << filter;
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString RecordingPrompts::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter)
{
    // Shares openFileName's records and answer queue, so a save dialog takes the next entry of
    // fileAnswers.
    return openFileName(parent, caption, dir, filter);
}

bool RecordingPrompts::confirm(QWidget*, const QString&, const QString& text)
{
    questions << text;
    return !confirmAnswers.isEmpty() && confirmAnswers.takeFirst();
}

QStringList RecordingPrompts::texts() const
{
    QStringList out;
    for (const Shown& m : messages)
        out << m.text;
    return out;
}
