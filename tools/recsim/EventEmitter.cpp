#include "tools/recsim/EventEmitter.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "foundation/Exception.h"
#include "tools/eventsend/EventDatagram.h"
#include "tools/eventsend/EventSender.h"

namespace recsim {

namespace {

constexpr std::int32_t kSensor = 0;
constexpr std::int32_t kMotion = 1;
constexpr std::int32_t kVideoLoss = 2;

// The step-th event of a recorder's cycle: motion on cameras 1..cameras, a sensor, a video loss.
eventsend::EventFields cycleEvent(int recorder, std::uint16_t livePort, int cameras, int step) {
    eventsend::EventFields fields;
    fields.name = "Recorder " + std::to_string(recorder + 1);
    fields.id = step + 1;
    fields.address = "127.0.0.1";
    fields.sitePort = livePort;
    fields.date = eventsend::packedDateNow();
    fields.time = eventsend::packedTimeNow();
    char mac[32];
    std::snprintf(mac, sizeof mac, "00-1C-7E-00-00-%02X", (recorder + 1) & 0xFF);
    fields.mac = mac;
    const int phase = step % (cameras + 2);
    if (phase < cameras) {
        fields.type = kMotion;
        fields.channel = phase;
        fields.title = "Camera " + std::to_string(phase + 1);
    } else if (phase == cameras) {
        fields.type = kSensor;
        fields.title = "Sensor 1";
    } else {
        fields.type = kVideoLoss;
        fields.title = "Camera 1";
    }
    return fields;
}

}  // namespace

EventEmitter::EventEmitter(Options options) : _options(std::move(options)) {}

EventEmitter::~EventEmitter() {
    stop();
}

void EventEmitter::start() {
    _thread = std::thread([this] { run(); });
}

void EventEmitter::stop() {
    {
        std::lock_guard lock(_mutex);
        _stopRequested = true;
    }
    _stopped.notify_all();
    if (_thread.joinable()) {
        _thread.join();
    }
}

void EventEmitter::run() {
    try {
        eventsend::EventSender sender(_options.port);
        for (int step = 0; !_options.count || step < *_options.count; ++step) {
            for (std::size_t recorder = 0; recorder < _options.livePorts.size(); ++recorder) {
                const eventsend::EventFields fields = cycleEvent(
                    static_cast<int>(recorder), _options.livePorts[recorder], _options.cameras, step);
                try {
                    sender.send(eventsend::formatEventDatagram(fields));
                } catch (const foundation::Exception& error) {
                    // Nobody listening yet (a refusal): the next event is tried all the same.
                    std::fprintf(stderr, "recsim: event not sent: %s\n", error.getMessage());
                }
            }
            std::unique_lock lock(_mutex);
            if (_stopped.wait_for(lock, std::chrono::milliseconds(_options.intervalMs),
                                  [this] { return _stopRequested; })) {
                return;
            }
        }
    } catch (const foundation::Exception& error) {
        std::fprintf(stderr, "recsim: events stopped: %s\n", error.getMessage());
    }
}

}  // namespace recsim
