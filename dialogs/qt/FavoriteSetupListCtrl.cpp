/*
 * Shows the slots of one favorite as rows and lets the user change a slot's site and camera
 * through two drop lists that all rows share. Construction builds the lists and rows and corrects
 * stored cameras that do not fit. A mouse press records the row in _currentRow and lays a list
 * over the clicked cell; choosing a site writes it to the favorite and goes on to the camera list,
 * whose choice is written in turn. Both choice handlers write to _currentRow, so it must be set
 * before a list is used.
 */
#include "dialogs/qt/FavoriteSetupListCtrl.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <string>
#include <utility>

#include "app/Favorite.h"
#include "app/SiteContainer.h"
#include "app/StringTable.h"
#include "dialogs/qt/DialogText.h"
#include "dialogs/qt/NameOrder.h"
#include "foundation/thread/Mutex.h"

namespace dialogs {

namespace {

constexpr int kNumberWidth = 30;
constexpr int kSiteWidth = 270;

// Cameras count from 0 in the favorite but from 1 on screen: camera 0 named Door reads "1.Door".
// The name goes in last, so a percent sign in it is not taken for a place marker.
QString cameraText(const app::Site& site, int camera) {
    return QStringLiteral("%1.%2").arg(camera + 1).arg(utf8Text(site.getCameraName(camera)));
}

}  // namespace

FavoriteSetupListCtrl::FavoriteSetupListCtrl(app::Favorite& favorite, app::SiteContainer& sites,
                                             const app::StringTable& texts, QWidget* parent)
    : QTreeWidget(parent), _favorite(favorite), _sites(sites), _texts(texts) {
    initialize();
}

void FavoriteSetupListCtrl::initialize() {
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    header()->setSectionsClickable(false);
    // fitCameraColumn gives the camera column the rest of the width, so the header must not
    // stretch it as well.
    header()->setStretchLastSection(false);
    setColumnCount(4);
    setHeaderLabels(
        {QString(), QString(), languageText(_texts, "IDS_SITE"), languageText(_texts, "IDS_CAMERA")});
    setColumnWidth(hiddenColumn, 0);
    setColumnWidth(numberColumn, kNumberWidth);
    setColumnWidth(siteColumn, kSiteWidth);

    // As children of the viewport the lists share the coordinates cellRect returns. The filter
    // sees their keys and focus changes before they do.
    for (QComboBox** combo : {&_siteCombo, &_cameraCombo}) {
        *combo = new QComboBox(viewport());
        (*combo)->hide();
        (*combo)->installEventFilter(this);
    }
    // activated comes from the user's choice, not from setCurrentIndex, so preselecting an entry
    // in the show methods writes nothing to the favorite.
    connect(_siteCombo, &QComboBox::activated, this, [this](int index) { onSiteChosen(index); });
    connect(_cameraCombo, &QComboBox::activated, this, [this](int index) { onCameraChosen(index); });

    const int rowHeight = _siteCombo->sizeHint().height();
    const QString none = languageText(_texts, "IDS_NA");
    foundation::MutexLock lock(_sites._cacheMutex);
    for (int slot = 0; slot < kRows; ++slot) {
        auto* item = new QTreeWidgetItem(this);
        item->setSizeHint(numberColumn, QSize(kNumberWidth, rowHeight));
        item->setText(numberColumn, QString::number(slot + 1));
        item->setTextAlignment(numberColumn, Qt::AlignRight | Qt::AlignVCenter);
        const app::Site* site = _sites.find(_favorite.getTileSite(slot));
        if (site == nullptr) {
            // A slot whose site is not found keeps its identifier; only the camera goes back to 0.
            _favorite.setTile(slot, _favorite.getTileSite(slot), 0);
            item->setText(siteColumn, none);
            continue;
        }
        int camera = _favorite.getTileCamera(slot);
        // With 4 cameras, 0 to 3 stay and 6 becomes 0. The favorite itself is changed here, before
        // the user touches the row.
        if (camera < 0 || camera >= site->getCameraCount()) {
            camera = 0;
            _favorite.setTile(slot, site->getId(), 0);
        }
        item->setText(siteColumn, utf8Text(site->getName()));
        item->setText(cameraColumn, cameraText(*site, camera));
    }
    fillSiteCombo();
    _cameraCombo->clear();
}

void FavoriteSetupListCtrl::fillSiteCombo() {
    std::vector<std::pair<QString, foundation::UniqueID>> named;
    {
        foundation::MutexLock lock(_sites._cacheMutex);
        named.reserve(_sites._cache.size());
        for (const auto& [id, site] : _sites._cache)
            named.emplace_back(utf8Text(site->getName()), id);
    }
    // The names were converted once above, not at each comparison. Only identical names tie, and
    // those keep the cache's order.
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return compareQtNames(a.first, b.first) < 0; });
    _siteCombo->clear();
    _siteIds.clear();
    _siteCombo->addItem(languageText(_texts, "IDS_NA"));
    // Entry 0 needs an identifier too, because onSiteChosen uses one index for both the list and
    // _siteIds.
    _siteIds.push_back(foundation::UniqueID::generate());
    QStringList names;
    names.reserve(static_cast<qsizetype>(named.size()));
    for (const auto& [name, id] : named) {
        names.push_back(name);
        _siteIds.push_back(id);
    }
    _siteCombo->addItems(names);
}

QRect FavoriteSetupListCtrl::cellRect(int row, int column) const {
    const QRect rowRect = visualItemRect(topLevelItem(row));
    return {header()->sectionViewportPosition(column), rowRect.top(), header()->sectionSize(column),
            rowRect.height()};
}

void FavoriteSetupListCtrl::placeCombo(QComboBox& combo, int row, int column) {
    combo.setGeometry(cellRect(row, column).adjusted(1, 1, -1, -1));
    combo.show();
    combo.raise();
    combo.setFocus();
}

void FavoriteSetupListCtrl::hideCombos() {
    _siteCombo->hide();
    _cameraCombo->hide();
}

void FavoriteSetupListCtrl::showSiteCombo(int row) {
    hideCombos();
    // Scrolling moves the cell and hides both lists through scrollContentsBy, so it must come
    // before placeCombo.
    scrollToItem(topLevelItem(row));
    const QString cell = topLevelItem(row)->text(siteColumn);
    int chosen = 0;
    // Takes the first entry after "IDS_NA" that begins with the cell's text. A name sorts before
    // longer ones that begin with it, so Gate is found before Gate 2. Without a match entry 0
    // stays chosen.
    for (int entry = 1; entry < _siteCombo->count(); ++entry) {
        if (_siteCombo->itemText(entry).startsWith(cell, Qt::CaseInsensitive)) {
            chosen = entry;
            break;
        }
    }
    _siteCombo->setCurrentIndex(chosen);
    placeCombo(*_siteCombo, row, siteColumn);
}

void FavoriteSetupListCtrl::showCameraCombo(int row) {
    hideCombos();
    scrollToItem(topLevelItem(row));
    int camera = _favorite.getTileCamera(row);
    {
        // The site pointer is used only inside this block, while the mutex is held. A slot without
        // a site leaves here with both lists hidden.
        foundation::MutexLock lock(_sites._cacheMutex);
        const app::Site* site = _sites.find(_favorite.getTileSite(row));
        if (site == nullptr)
            return;
        _cameraCombo->clear();
        for (int index = 0; index < site->getCameraCount(); ++index)
            _cameraCombo->addItem(cameraText(*site, index));
        // onSiteChosen leaves the former site's camera number in the slot: camera 5 falls back to
        // 0 on a site with 4.
        if (camera < 0 || camera >= site->getCameraCount()) {
            camera = 0;
            _favorite.setTile(row, site->getId(), 0);
        }
    }
    _cameraCombo->setCurrentIndex(camera);
    placeCombo(*_cameraCombo, row, cameraColumn);
    // A slot that had no site has an empty camera cell; it shows the preselected camera at once,
    // without waiting for a choice.
    if (topLevelItem(row)->text(cameraColumn).isEmpty())
        topLevelItem(row)->setText(cameraColumn, _cameraCombo->currentText());
}

void FavoriteSetupListCtrl::onSiteChosen(int index) {
    _siteCombo->hide();
    if (index < 0 || index >= static_cast<int>(_siteIds.size()) || _currentRow < 0)
        return;
    const int row = _currentRow;
    _favorite.setTile(row, _siteIds[static_cast<std::size_t>(index)], _favorite.getTileCamera(row));
    topLevelItem(row)->setText(siteColumn, _siteCombo->itemText(index));
    // An empty slot shows no camera: the camera list below does not open for it.
    if (index == 0)
        topLevelItem(row)->setText(cameraColumn, QString());
    showCameraCombo(row);
}

void FavoriteSetupListCtrl::onCameraChosen(int index) {
    _cameraCombo->hide();
    // Enter in an empty camera list arrives as index -1 and changes nothing.
    if (index < 0 || _currentRow < 0)
        return;
    _favorite.setTile(_currentRow, _favorite.getTileSite(_currentRow), index);
    topLevelItem(_currentRow)->setText(cameraColumn, _cameraCombo->itemText(index));
}

void FavoriteSetupListCtrl::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item != nullptr) {
        _currentRow = indexOfTopLevelItem(item);
        const int column = header()->logicalIndexAt(event->position().toPoint().x());
        // Clicks that go to a drop list skip the base class, so they leave the row selection as it
        // was.
        if (column == siteColumn) {
            showSiteCombo(_currentRow);
            return;
        }
        if (column == cameraColumn) {
            showCameraCombo(_currentRow);
            return;
        }
    }
    QTreeWidget::mousePressEvent(event);
}

void FavoriteSetupListCtrl::scrollContentsBy(int dx, int dy) {
    hideCombos();
    QTreeWidget::scrollContentsBy(dx, dy);
}

void FavoriteSetupListCtrl::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    fitCameraColumn();
}

void FavoriteSetupListCtrl::fitCameraColumn() {
    // A viewport 500 pixels wide leaves 500 - 30 - 270 = 200; below 300 the column gets 0, not a
    // negative width.
    setColumnWidth(cameraColumn, std::max(0, viewport()->width() - kNumberWidth - kSiteWidth));
}

bool FavoriteSetupListCtrl::eventFilter(QObject* watched, QEvent* event) {
    // Enter in a cell's list ends that cell's edit with the entry shown; left to the list, it
    // would reach the dialog and accept the whole favorite.
    if (event->type() == QEvent::KeyPress && (watched == _siteCombo || watched == _cameraCombo)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == _siteCombo)
                onSiteChosen(_siteCombo->currentIndex());
            else
                onCameraChosen(_cameraCombo->currentIndex());
            return true;
        }
    }
    // A list loses the focus with PopupFocusReason when its own popup opens; hiding it then would
    // end the edit before a choice.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        if (watched == _siteCombo || watched == _cameraCombo)
            static_cast<QWidget*>(watched)->hide();
    }
    return QTreeWidget::eventFilter(watched, event);
}

}  // namespace dialogs
