/*
 * Edits a working copy of the camera sequence and the step duration, and writes them back on save.
 * The sequence is held twice, as steps in _steps under _mutex and as row texts in the list's
 * model; the editing methods change one after the other with the same rows or order, so that row n
 * keeps showing step n. A record's tree item carries only an index into _targets, which
 * collectSteps turns back into an identifier when steps are added. Edits reach the stored sequence
 * only through save(), which asks _modified whether to write it.
 */
#include "dialogs/qt/SequenceSetupPage.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <utility>

#include "app/FavoriteContainer.h"
#include "app/SequenceContainer.h"
#include "app/Setup.h"
#include "app/SiteContainer.h"
#include "app/StringTable.h"
#include "dialogs/ConnectRules.h"
#include "dialogs/SetupRules.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/NameOrder.h"
#include "dialogs/qt/SequenceRows.h"

namespace dialogs {

namespace {

// A top-level item holds its step type, a record's item the index of its identifier.
constexpr int kDataRole = Qt::UserRole;

// The name is converted once, so the sort compares ready QStrings and needs neither the record nor
// its container's lock.
struct NamedRecord {
    QString name;
    foundation::UniqueID id;
};

// Names and identifiers are copied under the container's lock and sorted after its release, so
// other users of the cache wait for the copying only. Records whose names compare equal keep the
// order in which the cache was walked.
template <class Container>
std::vector<NamedRecord> sortedRecords(Container& container) {
    std::vector<NamedRecord> records;
    {
        foundation::MutexLock lock(container._cacheMutex);
        records.reserve(container._cache.size());
        for (const auto& [id, record] : container._cache)
            records.push_back({utf8Text(record->getName()), id});
    }
    std::stable_sort(records.begin(), records.end(), [](const NamedRecord& a, const NamedRecord& b) {
        return compareQtNames(a.name, b.name) < 0;
    });
    return records;
}

// The names of the steps of one type whose record is still there; the others are left as they
// are.
template <class Container>
void nameSteps(Container& container, int type, const std::vector<app::Sequence>& steps,
               std::vector<QString>& texts) {
    // Held from the lookup until the name is copied, so that no other thread taking this lock can
    // change the cache while the found record is in use.
    foundation::MutexLock lock(container._cacheMutex);
    // One index serves both vectors, so texts must already hold an entry for each step.
    for (std::size_t n = 0; n < steps.size(); ++n) {
        if (steps[n].getType() != type)
            continue;
        if (const auto* record = container.find(steps[n].getTarget()))
            texts[n] = utf8Text(record->getName());
    }
}

}  // namespace

// The controls come first, because the three calls after them write into _duration, _tree and
// _rows. Filling the list leaves _modified false, so a page nobody edits does not rewrite the
// sequence.
SequenceSetupPage::SequenceSetupPage(const SetupPageServices& services, QWidget* parent)
    : SettingsPage(services, parent) {
    buildControls();
    load();
    fillTree();
    fillList();
}

void SequenceSetupPage::buildControls() {
    _tree = new QTreeWidget(this);
    _tree->setGeometry(units().toPixels(QRect(7, 7, 140, 196)));
    _tree->setHeaderHidden(true);
    _tree->setColumnCount(1);
    _tree->setSelectionMode(QAbstractItemView::SingleSelection);

    const auto button = [this](const QString& text, int y) {
        auto* push = new QPushButton(text, this);
        push->setGeometry(units().toPixels(QRect(153, y, 28, 14)));
        return push;
    };
    _add = button(QStringLiteral(">"), 50);
    _addAll = button(QStringLiteral(">>"), 68);
    _remove = button(QStringLiteral("<"), 92);
    _removeAll = button(QStringLiteral("<<"), 110);
    _up = button(QStringLiteral("\u25B2"), 140);
    _down = button(QStringLiteral("\u25BC"), 158);
    // Nothing is selected yet; onSelectionChanged() switches both arrows from here on.
    _up->setEnabled(false);
    _down->setEnabled(false);

    _list = new QTableView(this);
    _rows = new SequenceRows(this);
    _list->setModel(_rows);
    _list->setGeometry(units().toPixels(QRect(187, 7, 166, 196)));
    _list->horizontalHeader()->hide();
    _list->verticalHeader()->hide();
    _list->setShowGrid(true);
    _list->setSelectionBehavior(QAbstractItemView::SelectRows);
    _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    label("IDS_SEQUENCE_DURATION", QRect(7, 212, 100, 8), true);
    _duration = numberEdit(QRect(112, 210, 40, 12));
    label("IDS_SEC", QRect(156, 212, 20, 8));
    // This text is fixed, while save() checks against kMinDurationSeconds and kMaxDurationSeconds:
    // a change of those limits has to be repeated here.
    auto* bounds = new QLabel(QStringLiteral("(5 ~ 3600)"), this);
    bounds->setGeometry(units().toPixels(QRect(180, 212, 50, 8)));

    connect(_add, &QPushButton::clicked, this, [this] { add(); });
    connect(_addAll, &QPushButton::clicked, this, [this] { addAll(); });
    connect(_remove, &QPushButton::clicked, this, [this] { remove(); });
    connect(_removeAll, &QPushButton::clicked, this, [this] { removeAll(); });
    connect(_up, &QPushButton::clicked, this, [this] { moveUp(); });
    connect(_down, &QPushButton::clicked, this, [this] { moveDown(); });
    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { onSelectionChanged(); });
}

void SequenceSetupPage::fillTree() {
    const auto group = [this](std::string_view key, int type, const std::vector<NamedRecord>& records) {
        auto* top = new QTreeWidgetItem(_tree, {languageText(services().texts, key)});
        top->setData(0, kDataRole, type);
        // Handed over together: the model announces one insert instead of one per record.
        QList<QTreeWidgetItem*> children;
        children.reserve(static_cast<qsizetype>(records.size()));
        for (const NamedRecord& record : records) {
            auto* child = new QTreeWidgetItem(QStringList{record.name});
            // The index is taken before the push, so it names the entry added next. It runs on
            // across the groups: after three sites with 0 to 2, the first favorite gets 3. Entries
            // of _targets must therefore never be reordered or removed while the tree stands.
            child->setData(0, kDataRole, static_cast<qulonglong>(_targets.size()));
            _targets.push_back(record.id);
            children.push_back(child);
        }
        top->addChildren(children);
    };
    group("IDS_SITE", app::Sequence::kSite, sortedRecords(services().sites));
    group("IDS_FAVORITE", app::Sequence::kFavorite, sortedRecords(services().favorites));
}

void SequenceSetupPage::fillList() {
    std::vector<app::Sequence> stored;
    services().sequences.getAll(stored);
    // Each row starts with the text for a missing record; the two nameSteps() calls then overwrite
    // the rows whose record is found, each call for its own type.
    std::vector<QString> texts(stored.size(), languageText(services().texts, "IDS_NO_REMOTE_SITE"));
    nameSteps(services().sites, app::Sequence::kSite, stored, texts);
    nameSteps(services().favorites, app::Sequence::kFavorite, stored, texts);
    {
        foundation::MutexLock lock(_mutex);
        // Moved only now, since both nameSteps() calls above still read the steps. The lock ends
        // before the model is told, so what its signals run does not run under _mutex.
        _steps = std::move(stored);
    }
    _rows->reset(std::move(texts));
    fitColumn();
}

void SequenceSetupPage::load() {
    _duration->setText(
        QString::number(services().setup.getInt("sequence/Duration", kDefaultDurationSeconds)));
}

void SequenceSetupPage::resetDefaults() {
    _duration->setText(QString::number(kDefaultDurationSeconds));
}

std::vector<app::Sequence> SequenceSetupPage::steps() const {
    foundation::MutexLock lock(_mutex);
    return _steps;
}

// Needs one text per step in the same order; otherwise the rows no longer match _steps. The steps
// come by value and are moved on, so a caller hands over its vector.
void SequenceSetupPage::appendSteps(std::vector<app::Sequence> steps, const std::vector<QString>& texts) {
    {
        foundation::MutexLock lock(_mutex);
        _steps.insert(_steps.end(), std::make_move_iterator(steps.begin()),
                      std::make_move_iterator(steps.end()));
    }
    _rows->append(texts);
}

// An item with children is a group and gives its own type to each child's identifier. An item
// without children but with a parent is a record, whose type is read from the parent, because its
// own data holds the index into _targets. A group without records has neither, and adds nothing.
void SequenceSetupPage::collectSteps(const QTreeWidgetItem& item, std::vector<app::Sequence>& steps,
                                     std::vector<QString>& texts) const {
    if (item.childCount() > 0) {
        const int type = item.data(0, kDataRole).toInt();
        for (int n = 0; n < item.childCount(); ++n) {
            const QTreeWidgetItem& child = *item.child(n);
            steps.emplace_back(type, _targets.at(child.data(0, kDataRole).toULongLong()));
            texts.push_back(child.text(0));
        }
    } else if (const QTreeWidgetItem* parent = item.parent()) {
        steps.emplace_back(parent->data(0, kDataRole).toInt(),
                           _targets.at(item.data(0, kDataRole).toULongLong()));
        texts.push_back(item.text(0));
    }
}

void SequenceSetupPage::add() {
    const QList<QTreeWidgetItem*> chosen = _tree->selectedItems();
    if (chosen.isEmpty())
        return;
    _modified = true;
    std::vector<app::Sequence> steps;
    std::vector<QString> texts;
    // The tree allows a single selection, so the front item is the whole choice.
    collectSteps(*chosen.front(), steps, texts);
    appendSteps(std::move(steps), texts);
    // Below kSequenceScrollRows an insert leaves the column width alone; from that count on the
    // width is worked out again with room for the scroll bar in mind.
    if (_rows->count() >= kSequenceScrollRows)
        fitColumn();
}

void SequenceSetupPage::addAll() {
    _modified = true;
    std::vector<app::Sequence> steps;
    std::vector<QString> texts;
    for (int n = 0; n < _tree->topLevelItemCount(); ++n)
        collectSteps(*_tree->topLevelItem(n), steps, texts);
    appendSteps(std::move(steps), texts);
    if (_rows->count() >= kSequenceScrollRows)
        fitColumn();
}

std::vector<int> SequenceSetupPage::selectedRows() const {
    // Read from the ranges: asking the model row by row costs a pass over every range per row.
    std::vector<int> rows;
    for (const QItemSelectionRange& range : _list->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    }
    // Sorted first, because unique() drops only equal neighbours. Ranges 5 to 6 and 2 to 2 arrive
    // as 5, 6, 2 and leave as 2, 5, 6. The callers rely on ascending rows without repeats.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void SequenceSetupPage::remove() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    _modified = true;
    {
        foundation::MutexLock lock(_mutex);
        // Erased from the last row to the first, so the rows still to go keep their numbers. With
        // rows 1 and 3, erasing 1 first would shift step 3 to place 2, and the second erase would
        // hit the wrong step.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            _steps.erase(_steps.begin() + *row);
    }
    _rows->remove(rows);
    // The counterpart of the test in add(): a removal refits the column when the list ends up
    // below the scrolling count.
    if (_rows->count() < kSequenceScrollRows)
        fitColumn();
}

// Marks the page as changed even when the list was empty already, so the next save writes the
// empty sequence.
void SequenceSetupPage::removeAll() {
    _modified = true;
    {
        foundation::MutexLock lock(_mutex);
        _steps.clear();
    }
    _rows->reset({});
    fitColumn();
}

void SequenceSetupPage::moveUp() {
    applyMove(true);
}

void SequenceSetupPage::moveDown() {
    applyMove(false);
}

void SequenceSetupPage::applyMove(bool up) {
    const std::vector<int> rows = selectedRows();
    // The qualified names are needed: inside the class, moveUp and moveDown alone would find the
    // member functions, which call back into this one.
    const RowMove move = up ? dialogs::moveUp(rows, _rows->count()) : dialogs::moveDown(rows, _rows->count());
    // A move that changes nothing leaves _modified as it was.
    if (!move.moved)
        return;
    _modified = true;
    {
        foundation::MutexLock lock(_mutex);
        std::vector<app::Sequence> moved;
        moved.reserve(_steps.size());
        // The order lists old positions by new place: 0, 2, 1 turns A, B, C into A, C, B. It has
        // to name each old row once, or a step would be lost or doubled. The model gets the same
        // order below.
        for (int from : move.order)
            moved.push_back(_steps[static_cast<std::size_t>(from)]);
        _steps = std::move(moved);
    }
    _rows->reorder(move.order);
    QItemSelection selection;
    // Joins neighbouring rows into one range each, so rows 1, 2, 3, 6 become 1 to 3 and 6 to 6.
    // This counts on move.selected being in ascending order and holding the rows' new places.
    for (std::size_t first = 0; first < move.selected.size();) {
        std::size_t last = first;
        while (last + 1 < move.selected.size() && move.selected[last + 1] == move.selected[last] + 1)
            ++last;
        selection.select(_rows->index(move.selected[first], 0), _rows->index(move.selected[last], 0));
        first = last + 1;
    }
    // Cleared first, so that the model need not compare the old ranges with the new ones; the
    // list's one column makes each range a whole row already, and asking for rows would merge
    // the ranges one into the other.
    _list->selectionModel()->clearSelection();
    _list->selectionModel()->select(selection, QItemSelectionModel::Select);
}

// Looks only at whether something is selected, not at whether it can move: at the end of the list
// an arrow may stay enabled, and applyMove() then does nothing if the rules report no move.
void SequenceSetupPage::onSelectionChanged() {
    const bool any = _list->selectionModel()->hasSelection();
    _up->setEnabled(any);
    _down->setEnabled(any);
}

void SequenceSetupPage::fitColumn() {
    // The list's inside less 2 pixels stands for the header a report list would have.
    const int width = _list->width() - 2 * _list->frameWidth() - 2;
    const int scrollBar = _list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _list);
    _list->setColumnWidth(0, lastColumnWidth(width, {}, _rows->count(), kSequenceScrollRows, scrollBar));
}

void SequenceSetupPage::resizeEvent(QResizeEvent* event) {
    SettingsPage::resizeEvent(event);
    fitColumn();
}

// The duration is checked before anything is written, so a bad number leaves the sequence alone
// too. The sequence and the duration are separate writes: if storeGroup() fails, a sequence stored
// just before stays stored.
bool SequenceSetupPage::save() {
    const std::optional<int> duration = checkedNumber(*_duration, kMinDurationSeconds, kMaxDurationSeconds);
    if (!duration)
        return false;
    if (_modified && !services().sequences.setAll(steps())) {
        warn(app::substituteToken(services().texts.getString("IDS_SAVE_FAILED"),
                                  services().texts.getString("IDS_SEQUENCE")));
        return false;
    }
    // The lambda may hold references to locals, because storeGroup() runs it before returning.
    return storeGroup(app::Setup::kSequence,
                      [&](app::SetupTable& table) { table.setInt("sequence/Duration", *duration); });
}

}  // namespace dialogs
