// The main window's pickers of recorders: discovery from the start to the end, the drop target
// on the control's view, the site, favorite and discovered-recorder trees in their slots, and the
// connection dialog that picks from all of them.
#include <vector>

#include "app/Authorizer.h"
#include "app/FavoriteContainer.h"
#include "app/SiteContainer.h"
#include "app/SystemLogger.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/oem/OemIdentifier.h"
#include "app/ui/Fonts.h"
#include "control/automation/ComObject.h"
#include "monitor/ControlWrapper.h"
#include "monitor/DialogHost.h"
#include "monitor/UserRights.h"
#include "monitor/qt/AutoSiteTreeBox.h"
#include "monitor/qt/ConnectionDropTarget.h"
#include "monitor/qt/FavoriteTreeBox.h"
#include "monitor/qt/QtDiscovery.h"
#include "monitor/qt/SiteTreeBox.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "monitor/qt/Torvo2DlgShared.h"
#include "seams/LocalStorages.h"
#include "seams/MessageBoxes.h"
#include "seams/Zeroconf.h"
#include "seams/ZeroconfService.h"

namespace monitor {
namespace {

namespace ids = app::lnf_ids;

// The trees' look: colours 234-239 (keys 0-5), the window's colours 1 and 2 as the tooltip's
// (6 and 7), the current font (8), and their scroll bars.
struct TreeLook {
    app::LnfStyle tree;
    app::LnfStyle vertical;
    app::LnfStyle horizontal;
};

// Collects the styles the three trees share. Without a look-and-feel the styles come back as they
// were constructed, so the trees can still be created.
TreeLook treeLook(const app::Lnf* lnf) {
    TreeLook look;
    if (lnf == nullptr) {
        return look;
    }
    for (int key = 0; key < ids::colors::kTreeColorCount; ++key) {
        // Key 0 takes the first tree colour and each further key the next one, so the two ranges
        // must stay in the same order.
        look.tree.color(key) = lnf->getColor(ids::colors::kTreeColorFirst + key);
    }
    look.tree.color(6) = lnf->getColor(ids::colors::kWindowBackground);
    look.tree.color(7) = lnf->getColor(ids::colors::kWindowText);
    // With no current fonts, key 8 is left unset.
    if (const app::Fonts* fonts = app::FontFactory::getInstance().currentFonts(); fonts != nullptr) {
        look.tree.font(8) = fonts->font(0);
    }
    // Both scroll bars are filled in one loop, so their image tables must each have
    // kScrollBarCount entries in the same order of states.
    for (int state = 0; state < ids::images::kScrollBarCount; ++state) {
        const auto index = static_cast<std::size_t>(state);
        look.vertical.image(state) = lnf->getImage(ids::images::kTreeVerticalScrollBar[index]);
        look.horizontal.image(state) = lnf->getImage(ids::images::kTreeHorizontalScrollBar[index]);
    }
    return look;
}

// The trees' control ids: sites, favorites, discovered.
constexpr int kFirstTreeId = 2307;

}  // namespace

// Must run before createTrees, because that is where the discovered tree begins to listen, and it
// skips the step when there is no _discovery. The object stays in place even when the start comes
// to nothing, so a non-null _discovery means that it was made, not that it is running.
void Torvo2Dlg::startDiscovery() {
    auto zeroconf = std::make_unique<Zeroconf>(Zeroconf::libraryPath(),
                                               [](std::string_view line) { debugLog(std::string(line)); });
    _discovery = std::make_unique<QtDiscovery>(std::move(zeroconf));
    // Without a library or a daemon the program runs on without discovery.
    _discovery->start();
}

// Gathers what the dialog may pick from. The peers end with this call, and their functions reach
// back into the window.
void Torvo2Dlg::runConnectionDialog(int mode) {
    ConnectionDialogPeers peers{
        *this, _discovery != nullptr ? &_discovery->browser() : nullptr,
        localStorageSource(
            [this](std::string_view pattern, std::vector<velmora::Ref<velmora::ComObject>>& list) {
                getLocalStorageInfos(pattern, list);
            },
            [this] { return listDrives ? listDrives() : machineDrives(); })};
    _seams.dialogs.runConnectionDialog(mode, peers);
}

// Lets recorders be dropped on the control's view. Without a view there is nothing to drop on and
// no target is made.
void Torvo2Dlg::registerDropTarget() {
    if (_controlView == nullptr) {
        return;
    }
    // Made before the target, which keeps a plain pointer to it. endPickers therefore drops the
    // two in the opposite order.
    _dropRelay = std::make_unique<ControlDropRelay>(*_control);
    _dropTarget = std::make_unique<ConnectionDropTarget>(
        *_controlView,
        ConnectionDrop::Parts{_dropRelay.get(), *this, app::SiteContainer::getInstance(),
                              [this] { return _rights != nullptr ? _rights->mode() : MainMode::live; },
                              [this] { return userRights(); }});
}

// Makes the three trees, fills them, connects them to the window and puts them, still hidden, into
// their slots. All three get the same rectangle, so they lie on top of one another.
void Torvo2Dlg::createTrees(const Rect& at) {
    // Children of the window.
    auto* sites = new SiteTreeBox(app::SiteContainer::getInstance(), this);
    auto* favorites = new FavoriteTreeBox(app::FavoriteContainer::getInstance(), this);
    auto* discovered = new AutoSiteTreeBox(this);
    sites->fill();
    favorites->fill();
    if (_discovery != nullptr) {
        // Recorders found before the tree was there.
        const std::vector<ZeroconfService*> found = _discovery->browser().found();
        discovered->onServicesFound(found);
        // From here on the browser knows the tree, and endPickers has to remove it again before
        // the browser goes.
        _discovery->browser().addListener(*discovered);
    }
    // The order matters: endPickers finds the discovered tree at index 2.
    _trees = {sites, favorites, discovered};
    // Looked up once, but asked again whenever a tree wants to know about dragging. With no OEM
    // entry, dragging is off.
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    // One set of answers serves all three trees. Editing and removing go through onCommand, so
    // they take the same path as the window's own commands, and the texts are looked up when they
    // are needed.
    const TreePicks picks{*this,
                          [this] { return _rights != nullptr ? _rights->mode() : MainMode::live; },
                          [this] { return userRights(); },
                          [this] { onCommand(static_cast<int>(commandId(Command::treeEdit))); },
                          [this] { onCommand(static_cast<int>(commandId(Command::treeRemove))); },
                          [this](std::string_view key) {
                              _seams.boxes.show(MessageIcon::warning, text(key).toStdString(), _programName,
                                                MessageButtons::ok);
                          },
                          [oem] { return oem != nullptr && oem->isConnectionDragEnabled(); },
                          [this](std::string_view key) { return text(key); },
                          popupMenuStyle()};
    sites->setPicks(picks);
    favorites->setPicks(picks);
    discovered->setPicks(picks);
    const std::array<const char*, 3> names{"siteTree", "favoriteTree", "discoveredTree"};
    const TreeLook look = treeLook(_lnf);
    // The discovered tree uses the site tree's images, hence the repeated entry. The three arrays
    // here run in the same order, since one index reads them all.
    const std::array<int, 3> imageLists{ids::image_lists::kSiteTree, ids::image_lists::kFavoriteTree,
                                        ids::image_lists::kSiteTree};
    const std::array<app::TreeBox*, 3> boxes{sites, favorites, discovered};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        boxes[i]->setObjectName(QString::fromLatin1(names[i]));
        // The control ids follow one another: 2307 for sites, 2308 for favorites and 2309 for
        // discovered recorders.
        boxes[i]->create(at.x, at.y, at.width, at.height, this, kFirstTreeId + static_cast<int>(i), look.tree,
                         &look.vertical, &look.horizontal);
        boxes[i]->setImageList(_lnf != nullptr ? _lnf->getImageList(imageLists[i]) : nullptr);
        boxes[i]->hide();
        _selfPainted.push_back(boxes[i]);
    }
    // The same object fills both halves of a slot, and LiveRoadSeams hands out the panel half.
    _siteTree = {sites, sites};
    _favoriteTree = {favorites, favorites};
    _discoveredTree = {discovered, discovered};
}

// Takes nothing down itself: it stores the steps in the teardown, which runs them when their turn
// comes. They capture the window, so it must still exist then.
void Torvo2Dlg::endPickers(MainTeardown& teardown) {
    teardown.revokeDropTarget = [this] {
        // The target goes first, as it holds a plain pointer to the relay.
        _dropTarget.reset();
        _dropRelay.reset();
    };
    // Without discovery there is nothing to stop, and stopDiscovery stays as the caller set it.
    if (_discovery == nullptr) {
        return;
    }
    teardown.stopDiscovery = [this] {
        // The tree is told of every loss first, so it keeps no record.
        _discovery->stop();
        // The cast also gives null when the trees were never made. The listener is removed after
        // stop(), so that it still hears of the losses, and before the reset, which destroys the
        // browser.
        if (auto* discovered = dynamic_cast<AutoSiteTreeBox*>(_trees[2]); discovered != nullptr) {
            _discovery->browser().removeListener(*discovered);
        }
        _discovery.reset();
    };
}

}  // namespace monitor
