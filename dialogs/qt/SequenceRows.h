#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

namespace dialogs {

// The rows of the sequence page's list: one text per step, in step order, in one column. The
// page changes them in whole batches, so a view hears of one insert, one removal per run of
// rows or one change of every row instead of one per row, and keeps no item per row.
class SequenceRows final : public QAbstractTableModel {
public:
    explicit SequenceRows(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(_texts.size()); }
    const QString& text(int row) const { return _texts.at(static_cast<std::size_t>(row)); }

    void reset(std::vector<QString> texts);
    void append(const std::vector<QString>& texts);
    // rows ascending and distinct.
    void remove(const std::vector<int>& rows);
    // Row n then shows what row order[n] showed; order is a permutation of the rows.
    void reorder(const std::vector<int>& order);

private:
    std::vector<QString> _texts;
};

}  // namespace dialogs
