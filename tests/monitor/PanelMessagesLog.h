#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UiLoop.h"
#include "seams/MainMessages.h"

namespace monitor::testing {

// A tool panel's parent as the panel sees it: the messages it sends (the window's handler) and
// posts (the window's loop), each as one entry in the order they came. A set-preset label comes
// with its +276, whose lParam is then written as 1.
class PanelMessagesLog final : public platform::IUiMessageHandler, public platform::IUiLoop {
public:
    struct Entry {
        bool posted = false;
        std::uint32_t id = 0;
        std::intptr_t wParam = 0;
        std::intptr_t lParam = 0;
        bool operator==(const Entry&) const = default;
    };
    static Entry sent(std::uint32_t id, std::intptr_t wParam, std::intptr_t lParam = 0) {
        return {false, id, wParam, lParam};
    }
    static Entry posted(std::uint32_t id, std::intptr_t wParam, std::intptr_t lParam = 0) {
        return {true, id, wParam, lParam};
    }

    std::vector<Entry> entries;
    std::vector<std::string> labels;  // the texts the +276 of a stored preset pointed at

    void handleMessage(platform::UiMessage& message) override {
        const bool label = message.id == messageId(MainMessage::ptzCommand) &&
                           (message.wParam & 0xFFFF) == kSetPreset && message.lParam != 0;
        entries.push_back(sent(message.id, message.wParam, label ? 1 : message.lParam));
        if (label) {
            labels.push_back(*reinterpret_cast<const std::string*>(message.lParam));
        }
    }
    void post(platform::UiMessage message) override {
        entries.push_back(posted(message.id, message.wParam, message.lParam));
    }
    using platform::IUiLoop::post;
    bool send(platform::UiMessage) override { return false; }
    void closeSends() override {}
    void openSends() override {}
    bool pumpOne(std::chrono::milliseconds) override { return false; }
    void setHandler(platform::IUiMessageHandler*) override {}

private:
    static constexpr std::intptr_t kSetPreset = 14;
};

}  // namespace monitor::testing
