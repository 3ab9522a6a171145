// The main window's pickers of recorders: discovery from the start to the end, the drop target
// on the control's view, and the site, favorite and discovered-recorder trees in their slots.
#include <vector>

#include "app/Authorizer.h"
#include "app/FavoriteContainer.h"
#include "app/SiteContainer.h"
#include "app/SystemLogger.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/oem/OemIdentifier.h"
#include "app/ui/Fonts.h"
#include "monitor/ControlWrapper.h"
#include "monitor/MessageBoxes.h"
#include "monitor/UserRights.h"
#include "monitor/Zeroconf.h"
#include "monitor/ZeroconfService.h"
#include "monitor/qt/AutoSiteTreeBox.h"
#include "monitor/qt/ConnectionDropTarget.h"
#include "monitor/qt/FavoriteTreeBox.h"
#include "monitor/qt/QtDiscovery.h"
#include "monitor/qt/SiteTreeBox.h"
#include "monitor/qt/Torvo2Dlg.h"

namespace monitor {
namespace {

// The look the window's popup menus share: colours 115-123 and the current font set's two fonts.
app::LnfStyle popupMenuStyle(const app::Lnf* lnf) {
    app::LnfStyle style;
    for (int key = 0; key < app::lnf_ids::colors::kMenuColorCount; ++key) {
        style.color(key) = lnf != nullptr ? lnf->getColor(app::lnf_ids::colors::kMenuColorFirst + key) : 0;
    }
    if (const app::Fonts* fonts = app::FontFactory::getInstance().currentFonts(); fonts != nullptr) {
        style.font(9) = fonts->font(0);
        style.font(10) = fonts->font(1);
    }
    return style;
}

}  // namespace

void Torvo2Dlg::startDiscovery() {
    auto zeroconf = std::make_unique<Zeroconf>(Zeroconf::libraryPath(), [](std::string_view line) {
        app::DebugLogger::getInstance().log(std::string(line).c_str());
    });
    _discovery = std::make_unique<QtDiscovery>(std::move(zeroconf));
    // Without a library or a daemon the program runs on without discovery.
    _discovery->start();
}

void Torvo2Dlg::registerDropTarget() {
    if (_controlView == nullptr) {
        return;
    }
    _dropRelay = std::make_unique<ControlDropRelay>(*_control);
    _dropTarget = std::make_unique<ConnectionDropTarget>(
        *_controlView,
        ConnectionDrop::Parts{_dropRelay.get(), *this, app::SiteContainer::getInstance(),
                              [this] { return _rights != nullptr ? _rights->mode() : MainMode::live; },
                              [this] { return userRights(); }});
}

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
        _discovery->browser().addListener(*discovered);
    }
    _trees = {sites, favorites, discovered};
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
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
                          popupMenuStyle(_lnf)};
    sites->setPicks(picks);
    favorites->setPicks(picks);
    discovered->setPicks(picks);
    const std::array<const char*, 3> names{"siteTree", "favoriteTree", "discoveredTree"};
    for (std::size_t i = 0; i < _trees.size(); ++i) {
        _trees[i]->setObjectName(QString::fromLatin1(names[i]));
        _trees[i]->setGeometry(at.x, at.y, at.width, at.height);
        _trees[i]->hide();
        _selfPainted.push_back(_trees[i]);
    }
    _siteTree = {sites, sites};
    _favoriteTree = {favorites, favorites};
    _discoveredTree = {discovered, discovered};
}

void Torvo2Dlg::endPickers(MainTeardown& teardown) {
    teardown.revokeDropTarget = [this] {
        _dropTarget.reset();
        _dropRelay.reset();
    };
    if (_discovery == nullptr) {
        return;
    }
    teardown.stopDiscovery = [this] {
        // The tree is told of every loss first, so it keeps no record.
        _discovery->stop();
        if (auto* discovered = dynamic_cast<AutoSiteTreeBox*>(_trees[2]); discovered != nullptr) {
            _discovery->browser().removeListener(*discovered);
        }
        _discovery.reset();
    };
}

}  // namespace monitor
