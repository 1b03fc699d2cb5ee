#pragma once

#include "UserPrompt.h"

// Shows the program's messages as real modal boxes, each with one OK button, and asks for
// files with the system's dialogs. The window's program installs it for its lifetime.
class WidgetPrompts final : public PromptHandler
{
public:
    WidgetPrompts();
    ~WidgetPrompts() override;

    void showMessage(QWidget* parent, Severity severity, const QString& title, const QString& text) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
};
