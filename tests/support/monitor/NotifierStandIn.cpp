/*
 * Pumps the window's messages on a separate thread in waits of 20 ms, so clearing the flag ends it
 * soon; destruction stops the server before the pump.
 */
#include "tests/support/monitor/NotifierStandIn.h"

#include <chrono>

namespace monitor::testing {

NotifierStandIn::NotifierStandIn(const std::filesystem::path& socket, platform::IUiMessageHandler& window)
    : _server(socket, _loop) {
    _loop.setHandler(&window);
    _server.start();
    _pump = std::thread([this] {
        while (_pumping) {
            _loop.pumpOne(std::chrono::milliseconds(20));
        }
    });
}

NotifierStandIn::~NotifierStandIn() {
    _server.stop();
    _pumping = false;
    _pump.join();
}

}  // namespace monitor::testing
