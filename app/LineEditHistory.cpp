/*
 * Filters the field's key presses so Up and Down replace its text with older and newer entries of
 * the CommandHistory that remember fills.
 */
#include "LineEditHistory.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

LineEditHistory::LineEditHistory(QLineEdit* edit) : QObject(edit), field(edit)
{
    field->installEventFilter(this);
}

bool LineEditHistory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up) {
            field->setText(history.older(field->text()));
            // Consumed, so the field never sees the key; other events go on.
            return true;
        }
        if (key == Qt::Key_Down) {
            field->setText(history.newer());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
