/*
 * Forwards every prompt to the installed PromptHandler, or to a logging fallback when none is set,
 * after choosing the dialog's parent: the given widget, else the registered main window. Both
 * pointers are plain globals that the caller sets and clears, and nothing here owns them.
 */
#include "UserPrompt.h"

#include <QDebug>

namespace {

// Until the window installs its own handler, messages go to the log and no dialog is asked:
// code without a window never blocks on a box.
class LogPromptHandler final : public PromptHandler
{
public:
    void showMessage(QWidget*, Severity, const QString& title, const QString& text) override
    {
        qWarning().noquote() << title << ":" << text;
    }
    // Both file dialogs answer with an empty name, the same as a cancelled dialog; confirm stays
    // the base version and answers No.
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return QString();
    }
};

LogPromptHandler defaultHandler;
PromptHandler* installed = nullptr;
QWidget* mainWindow = nullptr; // cleared by the window as it goes

QWidget* owner(QWidget* parent)
{
    // When neither a parent nor a main window is set, the handler receives nullptr.
    return parent ? parent : mainWindow;
}

} // namespace

namespace UserPrompt {

PromptHandler* handler()
{
    // The handler is looked up on every call, so one set or cleared later takes effect at once.
    return installed ? installed : &defaultHandler;
}

void setHandler(PromptHandler* h)
{
    installed = h;
}

void setMainWindow(QWidget* window)
{
    mainWindow = window;
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    handler()->showMessage(owner(parent), PromptHandler::Severity::Information, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    handler()->showMessage(owner(parent), PromptHandler::Severity::Warning, title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    handler()->showMessage(owner(parent), PromptHandler::Severity::Critical, title, text);
}

QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return handler()->openFileName(owner(parent), caption, dir, filter);
}

bool confirm(QWidget* parent, const QString& title, const QString& text)
{
    return handler()->confirm(owner(parent), title, text);
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return handler()->saveFileName(owner(parent), caption, dir, filter);
}

} // namespace UserPrompt
