#pragma once

#include "UserPrompt.h"

#include <QList>
#include <QString>
#include <QStringList>

// Stands in for the message boxes and file dialogs while a test runs: records what would
// have been shown and answers file dialogs from a queue, so no modal loop ever blocks.
class RecordingPrompts final : public PromptHandler
{
public:
    struct Shown
    {
        Severity severity;
        QString title;
        QString text;
        QWidget* parent = nullptr; // the window the box would have been centred on
    };

    RecordingPrompts();
    ~RecordingPrompts() override;

    void showMessage(QWidget* parent, Severity severity, const QString& title, const QString& text) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;

    QList<Shown> messages;
    QList<bool> confirmAnswers; // taken from the front; an empty queue answers No
    QStringList questions;
    QStringList fileAnswers;    // taken from the front; an empty queue answers "cancelled"
    QStringList dialogCaptions; // caption, directory and filter of each file dialog asked
    QStringList dialogDirs;
    QStringList dialogFilters;
    QList<QWidget*> dialogParents;

    QStringList texts() const;
};
