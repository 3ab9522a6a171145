#pragma once

#include <QTreeWidget>
#include <vector>

#include "foundation/UniqueID.h"

namespace app {
class Favorite;
class SiteContainer;
class StringTable;
}  // namespace app

class QComboBox;

namespace dialogs {

// The favorite dialog's 64 slot rows: number, site and camera. A click on a row's site or camera
// cell opens a drop list in place over that cell, 1 pixel inside each edge; at most one is
// visible, and it hides when it loses the focus or the list scrolls. The list edits the caller's
// Favorite at once (the caller keeps it only on OK). Slots whose site is gone show "IDS_NA" and
// camera 0; a camera beyond its site's count becomes 0. The site list is sorted by compareNames
// with "IDS_NA" first, whose identifier names no site. Used on the UI thread; the sites table's
// cache is read under its mutex.
class FavoriteSetupListCtrl final : public QTreeWidget {
public:
    static constexpr int kRows = 64;
    enum Column { hiddenColumn = 0, numberColumn = 1, siteColumn = 2, cameraColumn = 3 };

    // All must outlive the list.
    FavoriteSetupListCtrl(app::Favorite& favorite, app::SiteContainer& sites, const app::StringTable& texts,
                          QWidget* parent = nullptr);

    void showSiteCombo(int row);
    void showCameraCombo(int row);
    // The cell's rectangle in the viewport's coordinates.
    QRect cellRect(int row, int column) const;

    QComboBox* siteCombo() const { return _siteCombo; }
    QComboBox* cameraCombo() const { return _cameraCombo; }
    // One identifier per entry of the site list, in its order.
    const std::vector<foundation::UniqueID>& siteIds() const { return _siteIds; }
    int currentRow() const { return _currentRow; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initialize();
    void fillSiteCombo();
    void fitCameraColumn();
    void placeCombo(QComboBox& combo, int row, int column);
    void hideCombos();
    void onSiteChosen(int index);
    void onCameraChosen(int index);

    app::Favorite& _favorite;
    app::SiteContainer& _sites;
    const app::StringTable& _texts;
    QComboBox* _siteCombo = nullptr;    // a child of the viewport
    QComboBox* _cameraCombo = nullptr;  // a child of the viewport
    std::vector<foundation::UniqueID> _siteIds;
    int _currentRow = -1;
};

}  // namespace dialogs
