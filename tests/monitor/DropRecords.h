#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "monitor/ControlWrapper.h"
#include "platform/UiLoop.h"

// The two ends of a drop as the drop tests see them: the control's drag reports and the main
// window's connection messages, recorded; and blocks of each kind.
namespace monitor::testing {

// The tile the control answers under every point.
inline constexpr std::int16_t kTile = 5;

// The control's side of the drag, one line a call.
class DropListenerLog final : public IConnectionDropListener {
public:
    std::vector<std::string> calls;
    void SiteDragging(std::int32_t x, std::int32_t y) override { calls.push_back(point("site", x, y)); }
    std::int16_t CameraDragging(std::int32_t x, std::int32_t y) override {
        calls.push_back(point("camera", x, y));
        return kTile;
    }
    std::int16_t DragStopped(bool dropped, std::int32_t x, std::int32_t y) override {
        calls.push_back(point(dropped ? "dropped" : "stopped", x, y));
        return kTile;
    }
    static std::string point(const char* what, std::int32_t x, std::int32_t y) {
        return std::string(what) + " " + std::to_string(x) + "," + std::to_string(y);
    }
};

// The main window: each message with what its item held during the call.
class DropWindow final : public platform::IUiMessageHandler {
public:
    struct Received {
        std::uint32_t id = 0;
        std::intptr_t lParam = 0;
        int kind = -1;
        std::optional<app::Site> site;
        std::int32_t siteCamera = -1;
        std::int32_t screenCamera = -1;
    };
    std::vector<Received> received;

    void handleMessage(platform::UiMessage& message) override {
        const auto* item = reinterpret_cast<const app::ConnectionItem*>(message.wParam);
        Received copy{message.id, message.lParam, item->getKind(), std::nullopt, -1, -1};
        if (const auto* dated = dynamic_cast<const app::ConnectionSiteDateItem*>(item)) {
            copy.site = dated->_site;
        } else if (const auto* discovered = dynamic_cast<const app::ConnectionAutoSiteItem*>(item)) {
            copy.site = discovered->_site;
        } else if (const auto* camera = dynamic_cast<const app::ConnectionSiteCameraBase*>(item)) {
            copy.site = camera->_site;
            copy.siteCamera = camera->_siteCamera;
            copy.screenCamera = camera->_screenCamera;
        }
        received.push_back(std::move(copy));
    }
};

// A block of kind with a site named "Yard" (and camera 3 for the camera kinds).
inline std::vector<std::uint8_t> blockOf(int kind, const app::Site& site = app::Site()) {
    std::unique_ptr<app::ConnectionItem> item = app::ConnectionItem::create(kind);
    if (auto* dated = dynamic_cast<app::ConnectionSiteDateItem*>(item.get())) {
        dated->_site = site;
    } else if (auto* discovered = dynamic_cast<app::ConnectionAutoSiteItem*>(item.get())) {
        discovered->_site = site;
    } else if (auto* camera = dynamic_cast<app::ConnectionSiteCameraBase*>(item.get())) {
        camera->_site = site;
        camera->_siteCamera = 3;
    }
    return item->toBlock();
}

}  // namespace monitor::testing
