#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "seams/PanelSlots.h"

namespace app {
class Favorite;
class FavoriteContainer;
class SiteContainer;
class StringTable;
}  // namespace app
namespace velmora {
class IVelmora;
}  // namespace velmora

// The site panel's Add, Edit and Remove (the buttons 4139 to 4141, which the trees' menus' Edit
// and Remove send too) without their windows: which of the buttons the user may press, and what
// each does in the tree tab shown. The setup dialogs run through DialogHost on a record of the
// panel's own, a new one or a copy taken under the table's _cacheMutex; on OK the table stores
// it, holding that mutex for the write, and a write the table refuses is told with
// "IDS_SAVE_FAILED". UI thread only.
namespace monitor {

class DialogHost;
class MessageBoxes;

// The site panel's tree tabs.
inline constexpr int kSiteTreeTab = 0;
inline constexpr int kFavoriteTreeTab = 1;
inline constexpr int kDiscoveredTreeTab = 2;

// Which of Add, Edit and Remove may be pressed; Edit and Remove go together.
struct TreeButtons {
    bool add = false;
    bool editRemove = false;
    bool operator==(const TreeButtons&) const = default;
};

// In the site and favorite tabs, for a user with the setup right (app::User::kSetup): Add while
// the tab's table holds fewer rows than its kMaxCount, Edit and Remove while the tab's tree has a
// record item selected. The discovered tab, and any other, enables none.
TreeButtons treeButtons(int tab, std::uint32_t rights, std::size_t rows, bool recordSelected);

class SitePanel {
public:
    struct Parts {
        app::SiteContainer& sites;
        app::FavoriteContainer& favorites;
        velmora::IVelmora& control;
        DialogHost& dialogs;
        MessageBoxes& boxes;
        const app::StringTable& texts;
        // The window's tree slots, read at each call; an empty slot has nothing selected.
        const HostedPanel<ISiteTree>& siteTree;
        const HostedPanel<IFavoriteTree>& favoriteTree;
    };

    // title: the boxes' title, read at each box. All must outlive the panel.
    SitePanel(Parts parts, const std::string& title);

    // The buttons of tab for the rights, the tab's table counted under its mutex.
    TreeButtons buttons(int tab, std::uint32_t rights) const;

    // Add: nothing at the table's cap; else the setup dialog in add mode on a new record (a new
    // favorite holds what the screen shows), stored on OK. True when a record was stored.
    bool add(int tab);
    // Edit: the setup dialog in edit mode on a copy of the selected item's stored record, stored
    // again on OK; nothing without a selected record item or for one the table no longer holds.
    void edit(int tab);
    // Remove: asks with "IDS_CONFIRM_REMOVE_WITH_ARG0" and the selected item's label, and on Yes
    // removes the item's record. True when the user agreed.
    bool remove(int tab);

private:
    // A new favorite holding, in the slot of each screen camera below MaxCameraCount that is
    // connecting or connected to a site the site table holds, that site and its camera.
    app::Favorite screenFavorite() const;
    bool confirmRemove(const std::string& label) const;
    void warnSaveFailed(const std::string& name) const;

    Parts _parts;
    const std::string& _title;
};

}  // namespace monitor
