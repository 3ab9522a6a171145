#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace recsim {

// The simulated recorders' event announcements: one thread that sends, every interval, one
// event datagram per recorder to 127.0.0.1:port, the way a recorder notifies a notification
// program. Each recorder runs a fixed cycle (motion on each camera in turn, a sensor event, a
// video loss) and names itself "Recorder N" (N from 1), with address 127.0.0.1, its live port,
// the current date and time, its own event sequence from 1 and a fixed MAC text.
class EventEmitter {
public:
    struct Options {
        std::uint16_t port = 0;
        std::vector<std::uint16_t> livePorts;  // one per recorder
        int cameras = 4;
        int intervalMs = 2000;
        std::optional<int> count;  // events per recorder; nullopt: until stopped
    };

    explicit EventEmitter(Options options);
    // Stops the sending.
    ~EventEmitter();
    EventEmitter(const EventEmitter&) = delete;
    EventEmitter& operator=(const EventEmitter&) = delete;

    void start();
    // Ends the thread at once, between two datagrams or in its wait.
    void stop();

private:
    void run();

    const Options _options;
    std::mutex _mutex;
    std::condition_variable _stopped;
    bool _stopRequested = false;  // guarded by _mutex
    std::thread _thread;
};

}  // namespace recsim
