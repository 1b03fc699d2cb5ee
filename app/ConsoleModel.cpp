/*
 * Holds its own copies of console lines in a deque that the view reads row by row. append first
 * drops the oldest rows, then inserts the new batch, each as one model change, so the row count
 * never exceeds ConsoleLog::capacity.
 */
#include "ConsoleModel.h"

#include <QBrush>
#include <QColor>

int ConsoleModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant ConsoleModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows.size()))
        return QVariant();
    const ConsoleLog::Line& line = rows[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return ConsoleLog::format(line);
    if (role == Qt::ForegroundRole && line.kind == ConsoleLog::Kind::Error)
        return QBrush(QColor(0xC0, 0x00, 0x00));
    return QVariant();
}

void ConsoleModel::append(const std::vector<const ConsoleLog::Line*>& lines)
{
    if (lines.empty())
        return;
    const size_t capacity = size_t(ConsoleLog::capacity);
    const size_t adding = std::min(lines.size(), capacity);
    // Example with a capacity of 1000, 900 rows held and 300 lines arriving: adding is 300 and
    // keep is 700. Rows 0 to 199 are removed, then 300 rows are inserted at 700.
    const size_t keep = std::min(rows.size(), capacity - adding);
    if (keep < rows.size()) {
        beginRemoveRows(QModelIndex(), 0, int(rows.size() - keep) - 1);
        rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(rows.size() - keep));
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), int(rows.size()), int(rows.size() + adding) - 1);
    for (size_t i = lines.size() - adding; i < lines.size(); ++i)
        rows.push_back(*lines[i]);
    endInsertRows();
}

void ConsoleModel::clear()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}
