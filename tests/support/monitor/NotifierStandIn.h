#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/HeadlessUiLoop.h"
#include "platform/ProgramChannel.h"

namespace monitor::testing {

// The notification program's end of its message channel: a channel server on the socket and
// its window's thread pumping a headless loop that hands each message to the window. The
// window must outlive the stand-in.
class NotifierStandIn {
public:
    NotifierStandIn(const std::filesystem::path& socket, platform::IUiMessageHandler& window);
    ~NotifierStandIn();
    NotifierStandIn(const NotifierStandIn&) = delete;
    NotifierStandIn& operator=(const NotifierStandIn&) = delete;

private:
    platform::HeadlessUiLoop _loop;
    platform::ProgramChannelServer _server;
    std::atomic<bool> _pumping{true};
    std::thread _pump;
};

}  // namespace monitor::testing
