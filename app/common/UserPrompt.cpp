#include "UserPrompt.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace {

// Shows real modal boxes and dialogs, each with one OK button as the program's messages have.
class WidgetPromptHandler final : public PromptHandler
{
public:
    void showMessage(QWidget* parent, Severity severity, const QString& title, const QString& text) override
    {
        switch (severity) {
        case Severity::Information:
            QMessageBox::information(parent, title, text, QMessageBox::Ok);
            break;
        case Severity::Warning:
            QMessageBox::warning(parent, title, text, QMessageBox::Ok);
            break;
        case Severity::Critical:
            QMessageBox::critical(parent, title, text, QMessageBox::Ok);
            break;
        }
    }
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    }
};

WidgetPromptHandler defaultHandler;
PromptHandler* installed = nullptr;
QPointer<QWidget> mainWindow;

QWidget* owner(QWidget* parent)
{
    return parent ? parent : mainWindow.data();
}

} // namespace

namespace UserPrompt {

PromptHandler* handler()
{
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

QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return handler()->saveFileName(owner(parent), caption, dir, filter);
}

} // namespace UserPrompt
