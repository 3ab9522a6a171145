/*
 * Keeps a flat list of texts and presents it to Qt views as a one-column model. Each change is
 * announced to the views as it is made, in batches, so the texts must be changed only through
 * these methods.
 */
#include "dialogs/qt/SequenceRows.h"

#include <iterator>

namespace dialogs {

// A valid parent is itself a row, and rows have no children here.
int SequenceRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int SequenceRows::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant SequenceRows::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.column() != 0 || index.row() >= count())
        return {};
    return text(index.row());
}

void SequenceRows::reset(std::vector<QString> texts) {
    beginResetModel();
    _texts = std::move(texts);
    endResetModel();
}

void SequenceRows::append(const std::vector<QString>& texts) {
    if (texts.empty())
        return;
    // Qt wants the last row inclusive: two texts added to three rows announce 3 to 4. An empty
    // batch would give a last row before the first, hence the early return.
    beginInsertRows({}, count(), count() + static_cast<int>(texts.size()) - 1);
    _texts.insert(_texts.end(), texts.begin(), texts.end());
    endInsertRows();
}

void SequenceRows::remove(const std::vector<int>& rows) {
    // Runs from the bottom, so the rows above keep their numbers.
    for (auto last = rows.rbegin(); last != rows.rend();) {
        // Extends the run upwards while row numbers are consecutive: for rows 1, 2, 5 it removes 5
        // to 5 first, then 1 to 2.
        auto first = last;
        while (std::next(first) != rows.rend() && *std::next(first) == *first - 1)
            ++first;
        beginRemoveRows({}, *first, *last);
        _texts.erase(_texts.begin() + *first, _texts.begin() + *last + 1);
        endRemoveRows();
        last = std::next(first);
    }
}

void SequenceRows::reorder(const std::vector<int>& order) {
    if (order.empty())
        return;
    std::vector<QString> moved;
    moved.reserve(order.size());
    // Builds the new list aside, so an invalid row number throws before the texts change. Order 2,
    // 0, 1 turns A, B, C into C, A, B.
    for (int from : order)
        moved.push_back(_texts.at(static_cast<std::size_t>(from)));
    _texts = std::move(moved);
    // The row count stays the same, so only contents are announced; a view's selection stays on
    // its row numbers and does not follow the texts.
    emit dataChanged(index(0, 0), index(count() - 1, 0), {Qt::DisplayRole});
}

}  // namespace dialogs
