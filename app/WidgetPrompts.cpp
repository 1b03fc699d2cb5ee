/*
 * Implements PromptHandler with Qt's modal message boxes and file dialogs, and registers itself as
 * the UserPrompt handler for as long as it lives.
 */
#include "WidgetPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

WidgetPrompts::WidgetPrompts()
{
    UserPrompt::setHandler(this);
}

WidgetPrompts::~WidgetPrompts()
{
    // Clears the handler only if it is still this one, so a handler installed later stays in
    // place.
    if (UserPrompt::handler() == this)
        UserPrompt::setHandler(nullptr);
}

void WidgetPrompts::showMessage(QWidget* parent, Severity severity, const QString& title, const QString& text)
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

QString WidgetPrompts::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter)
{
    // Empty when the user cancels.
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString WidgetPrompts::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

bool WidgetPrompts::confirm(QWidget* parent, const QString& title, const QString& text)
{
    // No is the default button, and any answer other than Yes, including closing the box, returns
    // false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}
