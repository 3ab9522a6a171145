#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "monitor/ModeWindow.h"
#include "platform/UiLoop.h"
#include "seams/MainMessages.h"

namespace monitor::testing {

// The main window as the rights, the mode switch and the close see it: each call one line of
// its log ("enable 4104 1", "check 4105", "show 4146 0", "command 4136", "disconnectAll 2 0",
// "stopSequencer", "redraw", "launch", "endRemoteSetup").
class ModeWindowRecord final : public IModeWindow {
public:
    std::vector<std::string> log;
    int toolTab = 1;
    bool sequencerOn = false;

    void setButtonEnabled(Command command, bool enabled) override {
        log.push_back("enable " + std::to_string(commandId(command)) + (enabled ? " 1" : " 0"));
    }
    void setButtonChecked(Command command, bool checked) override {
        log.push_back("check " + std::to_string(commandId(command)) + (checked ? "" : " 0"));
    }
    void setButtonVisible(Command command, bool visible) override {
        log.push_back("show " + std::to_string(commandId(command)) + (visible ? " 1" : " 0"));
    }
    void sendCommand(Command command) override {
        log.push_back("command " + std::to_string(commandId(command)));
    }
    int selectedToolTab() const override { return toolTab; }
    bool sequencerRunning() const override { return sequencerOn; }
    void stopSequencer() override {
        log.push_back("stopSequencer");
        sequencerOn = false;
    }
    void redrawNow() override { log.push_back("redraw"); }
    bool disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs) override {
        log.push_back("disconnectAll " + std::to_string(flags) + " " + std::to_string(timeoutMs));
        return true;
    }
    void launchSecondaryMonitorProcess() override { log.push_back("launch"); }
    void endRemoteSetup() override { log.push_back("endRemoteSetup"); }

    // The lines that begin with prefix.
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : log) {
            if (line.starts_with(prefix)) {
                found.push_back(line);
            }
        }
        return found;
    }
};

// The window's message handler as the senders see it: each message's id and lParam, with a
// copy of what its wParam pointed at during the call (a connection item's site and time, or a
// path).
class MessageRecord final : public platform::IUiMessageHandler {
public:
    struct Received {
        std::uint32_t id = 0;
        std::intptr_t wParam = 0;
        std::intptr_t lParam = 0;
        std::optional<app::Site> site;
        foundation::DateTime time;
        std::string path;
    };
    std::vector<Received> received;

    void handleMessage(platform::UiMessage& message) override {
        Received copy{message.id, message.wParam, message.lParam, std::nullopt, {}, {}};
        if (message.id == messageId(MainMessage::connectSite)) {
            const auto* item = reinterpret_cast<const app::ConnectionSiteItem*>(message.wParam);
            copy.site = item->_site;
            copy.time = item->_dateTime;
        } else if (message.id == messageId(MainMessage::openBackupFile)) {
            copy.path = *reinterpret_cast<const std::string*>(message.wParam);
        }
        received.push_back(std::move(copy));
    }

    std::vector<Received> of(MainMessage message) const {
        std::vector<Received> found;
        for (const Received& one : received) {
            if (one.id == messageId(message)) {
                found.push_back(one);
            }
        }
        return found;
    }
};

}  // namespace monitor::testing
