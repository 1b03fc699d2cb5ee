#pragma once

#include <QString>

class QWidget;

// The one place where the program talks to the user through modal boxes and file dialogs.
// The window calls these functions; a handler decides how they are shown. The window installs
// one with real boxes and dialogs (WidgetPrompts), tests and the command-line tool their own;
// without one, messages go to the log. Code below the window never calls them.
class PromptHandler
{
public:
    enum class Severity
    {
        Information,
        Warning,
        Critical
    };

    virtual ~PromptHandler() = default;
    virtual void showMessage(QWidget* parent, Severity severity, const QString& title,
                             const QString& text) = 0;
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    // A question with Yes and No; anything but an explicit Yes counts as No.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text)
    {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(text);
        return false;
    }
};

namespace UserPrompt {

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
bool confirm(QWidget* parent, const QString& title, const QString& text);

// The window a message or dialog without a parent of its own is centred on: the program's
// main window, so no box opens detached in the middle of the screen. The window sets it
// and clears it again (nullptr) as it goes.
void setMainWindow(QWidget* window);

// Replaces the handler; passing nullptr restores the default one. The caller keeps ownership.
void setHandler(PromptHandler* handler);
PromptHandler* handler();

} // namespace UserPrompt
