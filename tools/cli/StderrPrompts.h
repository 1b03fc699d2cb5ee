#pragma once

#include "UserPrompt.h"

#include <cstdio>

// Without a display the program's messages go to standard error, and no dialog is asked.
class StderrPrompts final : public PromptHandler
{
public:
    StderrPrompts() { UserPrompt::setHandler(this); }
    ~StderrPrompts() override { UserPrompt::setHandler(nullptr); }

    void showMessage(QWidget*, Severity, const QString& title, const QString& text) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
};
