#pragma once

#include "ConsoleLog.h"

#include <QAbstractListModel>

#include <deque>

// The console's lines as a list the view draws on demand: appending thousands of lines is one
// insertion, and only the rows on screen are ever laid out, however fast the machine talks.
class ConsoleModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Adds lines at the end, dropping the oldest beyond ConsoleLog::capacity.
    void append(const std::vector<const ConsoleLog::Line*>& lines);
    void clear();

private:
    std::deque<ConsoleLog::Line> rows;
};
