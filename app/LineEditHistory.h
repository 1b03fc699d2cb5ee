#pragma once

#include "CommandHistory.h"

#include <QObject>

class QLineEdit;

// Gives a line field a history: Up and Down walk through the commands sent from it.
class LineEditHistory : public QObject
{
    Q_OBJECT

public:
    explicit LineEditHistory(QLineEdit* field);

    void remember(const QString& command) { history.add(command); }
    const CommandHistory& commands() const { return history; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field = nullptr;
    CommandHistory history;
};
