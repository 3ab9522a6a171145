/*
 * Takes a connection dragged onto the monitor as a block of bytes and turns it into tile feedback
 * or a message to the main window. Entering, moving and dropping each parse and check the block
 * afresh through readItem, so no item is kept between calls. While the drag lasts, offer decides
 * whether the item is welcome and tells the listener where the pointer is. A drop ends the drag at
 * the listener, fills in a stored login where the kind allows it, and sends the item.
 */
#include "monitor/ConnectionDrop.h"

#include "app/ConnectionItem.h"
#include "app/SiteContainer.h"
#include "app/StoredLogin.h"
#include "app/User.h"
#include "monitor/ControlWrapper.h"
#include "platform/UiLoop.h"
#include "seams/MainMessages.h"

namespace monitor {
namespace {

using app::ConnectionItem;

// These kinds carry a ConnectionSiteCameraBase; readItem relies on this test before its unchecked
// static_cast.
bool isCamera(int kind) {
    return kind == ConnectionItem::kSiteCamera || kind == ConnectionItem::kAutoSiteCamera;
}

// A dropped stored site or camera takes the login of the stored site of its identifier, and
// only while that site is the recorder the block names: a block is anyone's to write, and one
// carrying a stored identifier with another address must not carry the password there.
void takeLoginOfItsId(app::SiteContainer& sites, app::Site& site, app::SitePortKind kind) {
    const foundation::UniqueID id = site.getId();
    app::takeStoredLogin(sites, site, kind, [&id](const app::Site& stored) { return stored.getId() == id; });
}

}  // namespace

ConnectionDrop::ConnectionDrop(Parts parts) : _parts(std::move(parts)) {}

std::unique_ptr<ConnectionItem> ConnectionDrop::readItem(std::span<const std::uint8_t> block) const {
    auto receiver = std::make_unique<ConnectionItem>();
    if (!receiver->readFrom(block)) {
        return nullptr;
    }
    if (isCamera(receiver->getKind())) {
        const auto& camera = static_cast<const app::ConnectionSiteCameraBase&>(*receiver->getItem());
        // The camera number comes from the block, so it is bounded to 0 up to kCameras - 1 before
        // other code gets the item.
        if (camera._siteCamera < 0 || camera._siteCamera >= app::Site::kCameras) {
            return nullptr;
        }
    }
    // The right needed depends on the mode, and rights() is asked at each event, so a right
    // withdrawn during a drag also stops the drop. Callers see the same null as for a malformed
    // block.
    const std::uint32_t right = live() ? app::User::kRemoteLive : app::User::kRemotePlayback;
    if ((_parts.rights() & right) == 0) {
        return nullptr;
    }
    return receiver;
}

bool ConnectionDrop::offer(const ConnectionItem& item, std::int32_t x, std::int32_t y, bool entering) {
    IConnectionDropListener* listener = _parts.listener;
    switch (item.getKind()) {
        case ConnectionItem::kSite:
        case ConnectionItem::kAutoSite:
        case ConnectionItem::kCallback:
            // A site is reported to the listener on entering only; later moves are accepted
            // without a call.
            if (!entering) {
                return true;
            }
            if (listener == nullptr) {
                return false;
            }
            listener->SiteDragging(x, y);
            return true;
        case ConnectionItem::kFavorite:
            if (!entering) {
                // Favorites are accepted in live mode only, and drop applies the same rule.
                return live();
            }
            if (!live() || listener == nullptr) {
                return false;
            }
            listener->SiteDragging(x, y);
            return true;
        case ConnectionItem::kSiteCamera:
        case ConnectionItem::kAutoSiteCamera:
            // entering plays no part here: a camera goes to one particular tile, so the listener
            // gets the position on every move.
            if (!live() || listener == nullptr) {
                return false;
            }
            listener->CameraDragging(x, y);
            return true;
        default:
            return false;
    }
}

bool ConnectionDrop::dragEnter(std::span<const std::uint8_t> block, std::int32_t x, std::int32_t y) {
    const std::unique_ptr<ConnectionItem> receiver = readItem(block);
    return receiver != nullptr && offer(*receiver->getItem(), x, y, true);
}

bool ConnectionDrop::dragOver(std::span<const std::uint8_t> block, std::int32_t x, std::int32_t y) {
    const std::unique_ptr<ConnectionItem> receiver = readItem(block);
    return receiver != nullptr && offer(*receiver->getItem(), x, y, false);
}

void ConnectionDrop::dragLeave() {
    if (_parts.listener != nullptr) {
        _parts.listener->DragStopped(false, 0, 0);
    }
}

bool ConnectionDrop::drop(std::span<const std::uint8_t> block, std::int32_t x, std::int32_t y) {
    const std::unique_ptr<ConnectionItem> receiver = readItem(block);
    if (receiver == nullptr) {
        return false;
    }
    // Called before the kind is looked at, so the listener ends its drag even for an item refused
    // below. Its result matters to cameras alone; without a listener it is -1.
    const std::int16_t tile = _parts.listener != nullptr ? _parts.listener->DragStopped(true, x, y) : -1;
    ConnectionItem& item = *receiver->getItem();
    const std::intptr_t mode = live() ? static_cast<std::intptr_t>(ConnectPurpose::live)
                                      : static_cast<std::intptr_t>(ConnectPurpose::playback);
    switch (item.getKind()) {
        case ConnectionItem::kSite:
            // The login goes into the item's own site, so this must come before send, which
            // delivers the item at once.
            takeLoginOfItsId(_parts.sites, static_cast<app::ConnectionSiteItem&>(item)._site, portKind());
            send(messageId(MainMessage::connectSite), item, mode);
            return true;
        case ConnectionItem::kAutoSite:
            // A discovered site is sent as it was read, with no stored login looked up.
            send(messageId(MainMessage::connectDiscoveredSite), item, mode);
            return true;
        case ConnectionItem::kCallback:
            // As the notification program's launch through the command line: the login of the
            // stored recorder at that address and port, else none.
            app::takeStoredLogin(_parts.sites, static_cast<app::ConnectionCallbackItem&>(item)._site,
                                 portKind());
            send(messageId(MainMessage::connectNotifiedSite), item, mode);
            return true;
        case ConnectionItem::kFavorite:
            if (!live()) {
                return false;
            }
            send(messageId(MainMessage::connectFavorite), item, 0);
            return true;
        case ConnectionItem::kSiteCamera:
        case ConnectionItem::kAutoSiteCamera: {
            // A camera needs a tile to appear on: tile 3 is stored as its _screenCamera, while a
            // negative one refuses the drop.
            if (!live() || tile < 0) {
                return false;
            }
            auto& camera = static_cast<app::ConnectionSiteCameraBase&>(item);
            camera._screenCamera = tile;
            const bool stored = item.getKind() == ConnectionItem::kSiteCamera;
            if (stored) {
                // live() was checked above, so the live port is the one to compare. Discovered
                // cameras skip this step.
                takeLoginOfItsId(_parts.sites, camera._site, app::SitePortKind::live);
            }
            send(
                messageId(stored ? MainMessage::connectSiteCamera : MainMessage::connectDiscoveredSiteCamera),
                item, 0);
            return true;
        }
        default:
            return false;
    }
}

void ConnectionDrop::send(std::uint32_t message, ConnectionItem& item, std::intptr_t lParam) {
    // The message holds only the item's address. The item belongs to receiver in drop, so the
    // handler must finish with it before handleMessage returns. The outcome is not read back: true
    // from drop means sent, not connected.
    platform::UiMessage sent{message, reinterpret_cast<std::intptr_t>(&item), lParam, nullptr};
    _parts.window.handleMessage(sent);
}

}  // namespace monitor
