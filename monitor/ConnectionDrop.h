#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "app/StoredLogin.h"
#include "monitor/MainMode.h"

namespace app {
class ConnectionItem;
class SiteContainer;
}  // namespace app
namespace platform {
class IUiMessageHandler;
}  // namespace platform

// What the drop target over the screen control decides about a dragged block: whether the
// move is offered while the block is over the screen, what the control is told, and which
// connection message a drop sends to the main window. The block comes from any process, so it
// is the main window's one parser of outside bytes here: it is read only through
// ConnectionItem::readFrom, and a block that does not hold together is refused and changes
// nothing. The window's widget turns its drag events into these calls. UI thread only.
namespace monitor {

class IConnectionDropListener;

class ConnectionDrop {
public:
    struct Parts {
        // Told of the drag over the screen; may be null (then only what needs no tile is offered).
        IConnectionDropListener* listener = nullptr;
        // Where the drop's message is sent, synchronously.
        platform::IUiMessageHandler& window;
        // The stored sites, whose login a dropped stored site or camera takes.
        app::SiteContainer& sites;
        // The window's mode and the logged-in user's authority bits, asked at each event.
        std::function<MainMode()> mode;
        std::function<std::uint32_t()> rights;
    };

    // All must outlive it.
    explicit ConnectionDrop(Parts parts);

    // The block as a receiver holding its decoded item, or null: a block that readFrom refuses,
    // a camera kind whose site camera is outside 0..15, or a user without the right of the
    // window's mode (live: Remote Live, playback: Remote Playback).
    std::unique_ptr<app::ConnectionItem> readItem(std::span<const std::uint8_t> block) const;

    // Each answers true when the move is offered (the only action ever offered).
    // Sites, discovered recorders and notified sites in both modes; favorites and cameras in
    // live mode only; all but favorites and cameras need a listener on entering.
    bool dragEnter(std::span<const std::uint8_t> block, std::int32_t x, std::int32_t y);
    bool dragOver(std::span<const std::uint8_t> block, std::int32_t x, std::int32_t y);
    // The listener's DragStopped(false, 0, 0), so the control drops its highlight.
    void dragLeave();
    // Asks the listener for the tile under the point (-1 without one), then sends the kind's
    // message: site 263, discovered 265 and notified 266 with lParam the mode; favorite 264,
    // site camera 267 and discovered camera 269 with lParam 0, in live mode only, the cameras
    // only onto a tile and with the tile as their screen camera. A stored site or camera
    // takes the user, password and automatic login of the stored site of its identifier only
    // when that site's address and port of the mode (the live port for a camera) equal the
    // block's; a notified site takes those of the stored site at its address and port. Without
    // such a site the item is a new one: no password, no automatic login, so the login dialog
    // asks (app::takeStoredLogin). True when a message was sent.
    bool drop(std::span<const std::uint8_t> block, std::int32_t x, std::int32_t y);

private:
    bool live() const { return _parts.mode() == MainMode::live; }
    app::SitePortKind portKind() const {
        return live() ? app::SitePortKind::live : app::SitePortKind::playback;
    }
    // Over the screen: offered or not, telling the listener on the way.
    bool offer(const app::ConnectionItem& item, std::int32_t x, std::int32_t y, bool entering);
    void send(std::uint32_t message, app::ConnectionItem& item, std::intptr_t lParam);

    Parts _parts;
};

}  // namespace monitor
