/*
 * Carries out Add, Edit and Remove for the tree tab shown, and works out which of those buttons
 * are enabled. The template helpers hold the flow shared by sites and favorites: make or copy a
 * record, run its dialog, store it, log it. The panel's methods supply the table, tree and dialog
 * for the tab. A cache mutex taken here covers counting, finding and copying, and is released
 * before a dialog runs. A refused write travels back as the record's name, from which the warning
 * box is built.
 */
#include "monitor/SitePanel.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/User.h"
#include "control/Velmora.h"
#include "foundation/UniqueID.h"
#include "monitor/ControlWrapper.h"
#include "monitor/DialogHost.h"
#include "seams/MessageBoxes.h"

namespace monitor {

namespace {

// Counts under the table's own mutex. The lock ends with the call, so the number is a snapshot
// that a later change can make stale.
template <class Container>
std::size_t rowCount(Container& table) {
    foundation::MutexLock lock(table._cacheMutex);
    return table._cache.size();
}

// Copies the record while the lock is held, because find's pointer is protected only that long.
// The caller can then keep a dialog open on the copy without holding up other users of the table.
template <class Record, class Container>
std::optional<Record> storedCopy(Container& table, const foundation::UniqueID& id) {
    foundation::MutexLock lock(table._cacheMutex);
    const Record* stored = table.find(id);
    return stored != nullptr ? std::optional<Record>(*stored) : std::nullopt;
}

// select is a pointer to the tree's own query method, which lets one helper serve both kinds of
// tree.
template <class Interface, class Select>
std::optional<TreeRecordItem> selected(const HostedPanel<Interface>& tree, Select select) {
    return tree ? (tree.panel->*select)() : std::nullopt;
}

// A stored change in the audit trail, with the record's name.
void logStored(int logType, const std::string& name) {
    app::SystemLogger::getInstance().log(app::SystemLog::kInformation, logType, name);
}

// The dialog runs on a copy of item's stored record, which the table stores again on OK (and
// the trail records as logType). The name of a record the table refused, else nothing.
template <class Record, class Container, class RunDialog>
std::optional<std::string> editStored(Container& table, const std::optional<TreeRecordItem>& item,
                                      const RunDialog& runDialog, int logType) {
    if (!item) {
        return std::nullopt;
    }
    // The tree item may name a record that the table no longer holds; without a copy there is no
    // dialog and no warning.
    std::optional<Record> copy = storedCopy<Record>(table, item->id);
    // The dialog changes the copy only, so Cancel leaves the stored record as it was.
    if (!copy || !runDialog(*copy)) {
        return std::nullopt;
    }
    if (table.update(*copy)) {
        logStored(logType, copy->getName());
        return std::nullopt;
    }
    return copy->getName();
}

// What an add came to: stored, or the name of a record the table refused; neither at the cap or
// on Cancel.
struct Added {
    bool stored = false;
    std::optional<std::string> refused;
};

// Nothing at the table's cap; else the dialog runs on the new record make gives, which the table
// stores on OK (and the trail records as logType).
template <class Container, class Make, class RunDialog>
Added addNew(Container& table, const Make& make, const RunDialog& runDialog, int logType) {
    // The cap is tested before the dialog, so nobody fills in a record there is no room for. The
    // table can still refuse the record afterwards, which comes back as refused.
    if (rowCount(table) >= static_cast<std::size_t>(Container::kMaxCount)) {
        return {};
    }
    auto record = make();
    if (!runDialog(*record)) {
        return {};
    }
    // The name is read before the move, since record can't be relied on afterwards and both the
    // refusal and the log entry need it.
    std::string name = record->getName();
    if (!table.add(std::move(record))) {
        return {false, std::move(name)};
    }
    logStored(logType, name);
    return {true, std::nullopt};
}

}  // namespace

TreeButtons treeButtons(int tab, std::uint32_t rights, std::size_t rows, bool recordSelected) {
    if ((tab != kSiteTreeTab && tab != kFavoriteTreeTab) || (rights & app::User::kSetup) == 0) {
        return {};
    }
    const int cap = tab == kSiteTreeTab ? app::SiteContainer::kMaxCount : app::FavoriteContainer::kMaxCount;
    // The cap is exclusive: with a cap of 5, 4 rows enable Add and 5 rows disable it.
    return {rows < static_cast<std::size_t>(cap), recordSelected};
}

SitePanel::SitePanel(Parts parts, const std::string& title) : _parts(parts), _title(title) {}

TreeButtons SitePanel::buttons(int tab, std::uint32_t rights) const {
    switch (tab) {
        case kSiteTreeTab:
            return treeButtons(tab, rights, rowCount(_parts.sites),
                               selected(_parts.siteTree, &ISiteTree::selectedSite).has_value());
        case kFavoriteTreeTab:
            return treeButtons(tab, rights, rowCount(_parts.favorites),
                               selected(_parts.favoriteTree, &IFavoriteTree::selectedFavorite).has_value());
        default:
            return {};
    }
}

bool SitePanel::add(int tab) {
    Added added;
    switch (tab) {
        case kSiteTreeTab:
            added = addNew(
                _parts.sites, [] { return std::make_unique<app::Site>(); },
                [this](app::Site& site) { return _parts.dialogs.runSiteSetupDialog(site, true); },
                app::SystemLog::kAddSite);
            break;
        case kFavoriteTreeTab:
            // The lambda that makes the favorite runs only after the cap test, so a full table
            // costs no queries to the control.
            added = addNew(
                _parts.favorites, [this] { return std::make_unique<app::Favorite>(screenFavorite()); },
                [this](app::Favorite& favorite) {
                    return _parts.dialogs.runFavoriteSetupDialog(favorite, true);
                },
                app::SystemLog::kAddFavorite);
            break;
        default:
            return false;
    }
    if (added.refused) {
        warnSaveFailed(*added.refused);
    }
    return added.stored;
}

void SitePanel::edit(int tab) {
    std::optional<std::string> refused;
    switch (tab) {
        case kSiteTreeTab:
            refused = editStored<app::Site>(
                _parts.sites, selected(_parts.siteTree, &ISiteTree::selectedSite),
                [this](app::Site& site) { return _parts.dialogs.runSiteSetupDialog(site, false); },
                app::SystemLog::kEditSite);
            break;
        case kFavoriteTreeTab:
            refused = editStored<app::Favorite>(
                _parts.favorites, selected(_parts.favoriteTree, &IFavoriteTree::selectedFavorite),
                [this](app::Favorite& favorite) {
                    return _parts.dialogs.runFavoriteSetupDialog(favorite, false);
                },
                app::SystemLog::kEditFavorite);
            break;
        default:
            return;
    }
    if (refused) {
        warnSaveFailed(*refused);
    }
}

bool SitePanel::remove(int tab) {
    std::optional<TreeRecordItem> item;
    if (tab == kSiteTreeTab) {
        item = selected(_parts.siteTree, &ISiteTree::selectedSite);
    } else if (tab == kFavoriteTreeTab) {
        item = selected(_parts.favoriteTree, &IFavoriteTree::selectedFavorite);
    }
    // A tab without removable records leaves item empty and returns here, so the choice below is
    // between sites and favorites only.
    if (!item || !confirmRemove(item->label)) {
        return false;
    }
    // A record built from the id alone is enough to name the one to remove.
    const bool removed = tab == kSiteTreeTab ? _parts.sites.remove(app::Site(item->id))
                                             : _parts.favorites.remove(app::Favorite(item->id));
    if (!removed) {
        warnSaveFailed(item->label);
    }
    return true;
}

app::Favorite SitePanel::screenFavorite() const {
    velmora::IVelmora& control = _parts.control;
    // The control is asked before the site table is locked, so its mutex is held for lookups only.
    std::vector<std::pair<int, SiteInfo>> shown;
    // Bounded by both the control's cameras and the favorite's tiles, so camera serves as a camera
    // number and as a tile index.
    const int cameras = std::min<int>(control.MaxCameraCount(), app::Favorite::kTiles);
    for (int camera = 0; camera < cameras; ++camera) {
        const auto screenCamera = static_cast<std::int16_t>(camera);
        if (control.Connecting(screenCamera) || control.Connected(screenCamera)) {
            shown.emplace_back(camera, getLiveSiteInfo(control, screenCamera));
        }
    }
    app::Favorite favorite;
    foundation::MutexLock lock(_parts.sites._cacheMutex);
    for (const auto& [camera, info] : shown) {
        // A text that isn't an identifier, or a site the table doesn't hold, leaves that tile
        // unset without shifting later ones: if only cameras 0 and 2 qualify, tiles 0 and 2 are
        // filled.
        const std::optional<foundation::UniqueID> id = foundation::UniqueID::tryParse(info.siteId);
        if (id && _parts.sites.find(*id) != nullptr) {
            favorite.setTile(camera, *id, info.siteCamera);
        }
    }
    return favorite;
}

bool SitePanel::confirmRemove(const std::string& label) const {
    // Only an explicit yes confirms; any other answer keeps the record.
    return _parts.boxes.show(
               MessageIcon::question,
               app::substituteToken(_parts.texts.getString("IDS_CONFIRM_REMOVE_WITH_ARG0"), label), _title,
               MessageButtons::yesNo) == MessageAnswer::yes;
}

void SitePanel::warnSaveFailed(const std::string& name) const {
    _parts.boxes.show(MessageIcon::warning,
                      app::substituteToken(_parts.texts.getString("IDS_SAVE_FAILED"), name), _title,
                      MessageButtons::ok);
}

}  // namespace monitor
