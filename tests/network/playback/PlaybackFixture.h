#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/session/SelectDispatcher.h"
#include "tests/network/RecordingWindow.h"
#include "tests/network/playback/RecordingPlaybackListener.h"
#include "tools/recsim/Simulator.h"

namespace network::testing {

// What the screen control does for playback, against one in-process recorder that serves the
// default recordings as fast as the socket takes them: the one-channel playback dispatcher, the
// remote playback client started with the control's listener and window. The client is stopped
// and deleted before its dispatcher, and both before the recorder.
class PlaybackFixture : public ::testing::Test {
protected:
    using Kind = RecordingPlaybackListener::Kind;
    using Event = RecordingPlaybackListener::Event;

    void SetUp() override {
        recsim::SimulatorOptions options;
        options.playback.emplace();
        options.playback->streamPath = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
        options.playback->pace = 0;
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        dispatcher = std::make_unique<SelectDispatcher>(1, 0, "Playback Dispatcher", 1);
        client = std::make_unique<RemotePlaybackClient>(*dispatcher);
        client->start(&listener, control.window);
    }
    void TearDown() override {
        client->stop();
        client.reset();
        dispatcher.reset();
        simulator->stop();
    }

    // Opens a session to the recorder and waits for its login; the handle.
    int open() {
        const int handle =
            client->open("127.0.0.1", simulator->playbackPort(0), std::string(recsim::kDefaultUser),
                         std::string(recsim::kDefaultPassword));
        EXPECT_GE(handle, 0);
        EXPECT_NE(control.pumpUntil(kPlaybackConnected, handle), nullptr);
        return handle;
    }
    // Opens a session and chooses the storage, as the control does before any request.
    int openOn(const std::string& storage) {
        const int handle = open();
        client->changeStorage(storage);
        EXPECT_NE(control.pumpUntil(kPlaybackStorageChanged, handle), nullptr);
        return handle;
    }

    // The payload of the nth message of the id, after waiting for it; nullptr after the time-out.
    template <class T>
    const T* awaitPayload(std::uint32_t id, int nth = 1) {
        const platform::UiMessage* message = control.pumpUntil(id, -1, std::chrono::seconds(10), nth);
        return message != nullptr ? message->payloadAs<T>() : nullptr;
    }

    static PlayRequest playOf(const foundation::DateTime& from, const foundation::DateTime& to,
                              std::uint32_t mask, std::uint32_t type = PlayRequest::kPlay,
                              std::uint32_t direction = PlayRequest::kForward, std::uint32_t argument = 1,
                              std::uint32_t option = 3) {
        PlayRequest request;
        request.type = type;
        request.interval = foundation::Interval(from, to);
        request.channelMask = foundation::BitMask32(mask);
        request.direction = direction;
        request.argument = argument;
        request.option = option;
        return request;
    }

    // The storage the recorder serves by that name.
    const recsim::Storage& storage(const char* name) const {
        const recsim::Storage* found = simulator->recordings()->find(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // How many requests of the type the recorder has received.
    int requestsOf(std::uint16_t type) const {
        int count = 0;
        for (const recsim::PlaybackRequestRecord& request : simulator->playbackRequests(0)) {
            count += request.type == type ? 1 : 0;
        }
        return count;
    }
    // The stop reasons the listener heard, in order.
    std::vector<int> stopReasons() const { return valuesOf(Kind::kStopped); }
    std::vector<int> valuesOf(Kind kind) const {
        std::vector<int> values;
        for (const Event& event : listener.eventsOf(kind)) {
            values.push_back(event.value);
        }
        return values;
    }

    RecordingWindow control;
    RecordingPlaybackListener listener;
    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<SelectDispatcher> dispatcher;
    std::unique_ptr<RemotePlaybackClient> client;
};

// A played frame's id: the section, then the frame's index + 1.
constexpr std::uint64_t frameId(std::uint32_t section, std::uint32_t index) {
    return std::uint64_t{section} << 32 | (index + 1);
}

}  // namespace network::testing
