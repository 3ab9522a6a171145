#pragma once

#include <functional>
#include <string>
#include <vector>

#include "network/protocol/playback/PlaybackClient.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "network/socket/SocketException.h"
#include "platform/UiLoop.h"
#include "tests/control/ControlFakes.h"

namespace velmora::testing {

// A playback client that writes every request as a line and keeps the play requests; its
// session is always handle 0. Not started: no thread runs, nothing is delivered. Opening a
// host named "unresolvable" throws as the resolver does; close posts the disconnection to the
// window it was given.
class FakePlaybackClient final : public network::PlaybackClient {
public:
    explicit FakePlaybackClient(platform::IUiLoop& window) : _window(window) {}

    std::vector<std::string> calls;
    std::vector<network::PlayRequest> plays;
    int openResult = 0;
    // Opening this host fails and drops what was open without a notice, as a storage that does
    // not open replaces the one before.
    std::string refusedHost;
    bool opened = false;
    bool jumpsFail = false;       // a jump meets a session that has just gone
    bool closesSilently = false;  // a close that never posts the disconnection

    // The machine as a connection with a chosen storage leaves it.
    void ready() {
        machine().connected();
        machine().storageChanged();
    }
    void forget() {
        calls.clear();
        plays.clear();
    }

    void startService() override {}
    void stopService() override {}
    void pause(const network::MediaPosition&) override { calls.push_back("pause"); }
    void play(const network::PlayRequest& request) override {
        plays.push_back(request);
        calls.push_back("play");
    }
    void jumpToPosition(const network::MediaPosition& position, std::uint64_t time) override {
        if (jumpsFail)
            throw network::SocketException(104, "connection reset");
        calls.push_back("jumpToPosition " + std::to_string(position.second) + " " + std::to_string(time));
    }
    void jumpToEvent(const network::MediaPosition& position, foundation::BitMask32 mask) override {
        calls.push_back("jumpToEvent " + std::to_string(position.second) + " " +
                        std::to_string(mask.value()));
    }
    void jumpToMediaId(std::uint32_t source, std::uint64_t mediaId, foundation::BitMask32 mask) override {
        calls.push_back("jumpToMediaId " + std::to_string(source) + " " + std::to_string(mediaId) + " " +
                        std::to_string(mask.value()));
    }
    void jumpToNearPosition(const network::MediaPosition&, const foundation::DateTime&, int,
                            foundation::BitMask32) override {
        calls.push_back("jumpToNearPosition");
    }
    int handle() const override { return 0; }
    int open(const std::string& host, std::uint16_t port, const std::string&, const std::string&) override {
        calls.push_back("open " + host + " " + std::to_string(port));
        if (host == "unresolvable")
            throw network::SocketAddressException(-2, "no such host");
        if (host == refusedHost) {
            opened = false;
            return -1;
        }
        opened = openResult != -1;
        return openResult;
    }
    void close() override {
        calls.push_back("close");
        if (opened) {
            opened = false;
            if (!closesSilently)
                _window.post(network::kPlaybackDisconnected, 0, 301);
        }
    }
    bool isOpen() const override { return opened; }
    void requestRecordingCalendar() override { calls.push_back("recordingCalendar"); }
    void requestTimeTable(const foundation::Interval&, foundation::BitMask32 mask) override {
        calls.push_back("timeTable " + std::to_string(mask.value()));
    }
    void requestSectionList(const foundation::Interval&, foundation::BitMask32 mask) override {
        calls.push_back("sectionList " + std::to_string(mask.value()));
    }
    void requestEventCalendar() override { calls.push_back("eventCalendar"); }
    void requestEventList(const network::EventListRequest& request) override {
        calls.push_back("eventList " + std::to_string(request.channelMask.value()) + " " +
                        std::to_string(request.eventMask) + " " + std::to_string(request.maxItemCount));
    }
    void requestEventListContinue(std::uint32_t count, bool forward) override {
        calls.push_back("eventListContinue " + std::to_string(count) + (forward ? " forward" : " backward"));
    }
    void requestTextInCalendar() override { calls.push_back("textInCalendar"); }
    void requestTextInList(const foundation::Interval&, const std::vector<std::string>& texts,
                           bool caseSensitive, std::uint32_t count) override {
        std::string line = "textInList";
        for (const auto& text : texts)
            line += " [" + text + "]";
        calls.push_back(line + (caseSensitive ? " case" : " anycase") + " " + std::to_string(count));
    }
    void requestTextInListContinue(std::uint32_t count, bool forward) override {
        calls.push_back("textInListContinue " + std::to_string(count) + (forward ? " forward" : " backward"));
    }
    void setPlaybackInterval(const foundation::Interval& interval) override {
        calls.push_back("interval " + std::to_string(interval.from().getYear()) + " " +
                        std::to_string(interval.to().getYear()));
    }
    void requestStorageList() override { calls.push_back("storageList"); }
    void changeStorage(const std::string& name) override { calls.push_back("changeStorage " + name); }

private:
    platform::IUiLoop& _window;
};

// A control on fake services whose local playback client is a FakePlaybackClient.
struct PlaybackControl {
    FakePlaybackClient* client = nullptr;
    ControlUnderTest t{[this](FakeServices& services) {
        services.localPlaybackFactory = [this](network::IPlaybackListener&, platform::IUiLoop& window) {
            auto made = std::make_unique<FakePlaybackClient>(window);
            client = made.get();
            return Owned<network::PlaybackClient>(made.release(),
                                                  [](network::PlaybackClient* held) { delete held; });
        };
    }};
};

}  // namespace velmora::testing
