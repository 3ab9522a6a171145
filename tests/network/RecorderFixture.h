#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "network/protocol/SessionTarget.h"
#include "network/session/SelectDispatcher.h"
#include "tests/network/TestFacade.h"
#include "tools/recsim/Simulator.h"

namespace network::testing {

// In-process simulated recorders, one live dispatcher with a socket per session and a test facade
// on it. The facade is stopped (its sessions deleted) before the dispatcher and the simulator go.
// Sized to what the test connects: each socket holds a send ring of its own, and making and
// freeing dozens of them costs the sanitizer builds more than the test itself.
class RecorderFixture : public ::testing::Test {
protected:
    explicit RecorderFixture(int recorders = 1, int sessions = 4)
        : simulator(recorders), _sessions(sessions) {}

    void SetUp() override {
        simulator.start();
        dispatcher = std::make_unique<SelectDispatcher>(_sessions, 0, "Live Dispatcher", 1);
        facade = std::make_unique<TestFacade>(_sessions, *dispatcher);
        facade->start();
    }
    void TearDown() override {
        facade.reset();
        dispatcher.reset();
        simulator.stop();
    }

    SessionTarget target(int recorder,
                         const std::string& password = std::string(recsim::kDefaultPassword)) const {
        return SessionTarget("127.0.0.1", simulator.livePort(recorder), std::string(recsim::kDefaultUser),
                             password);
    }
    int connect(int recorder = 0) { return facade->connect(target(recorder), nullptr); }
    // Connects and waits for the login; the handle, or -1.
    int login(int recorder = 0) {
        const int handle = connect(recorder);
        if (handle < 0 || facade->waitFor(handle, "loginOk") == -1000) {
            return -1;
        }
        return handle;
    }
    // The reason the connection ended with, -1000 when it did not end in time.
    int endReason(int handle) { return facade->waitFor(handle, "disconnected"); }

    recsim::Simulator simulator;
    std::unique_ptr<SelectDispatcher> dispatcher;
    std::unique_ptr<TestFacade> facade;

private:
    int _sessions;
};

}  // namespace network::testing
