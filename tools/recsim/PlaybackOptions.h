#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/recsim/Recordings.h"

// The playback service's options and what a test can read back from it (Simulator.h).
namespace recsim {

struct PlaybackOptions {
    // The recordings every recorder's playback port serves. Null: the embedded default
    // (defaultRecordings) playing streamPath.
    std::shared_ptr<const Recordings> recordings;
    // The Annex-B stream (with its sidecar) of the default recordings' sections: the cam352
    // fixture. Empty: the default's sections have no video (lists work, plays find nothing).
    std::string streamPath;
    // Streams play at speed x pace times real time; 0: as fast as the socket takes them. The
    // play-pace switch replaces it per recorder.
    double pace = 1.0;
    // Every video frame's coded data grown to this many bytes by a filler NAL unit (frames
    // already larger stay as they are); 0: as recorded. The play-frame-bytes switch replaces it
    // per recorder.
    int frameBytes = 0;
    // A stream that ends by itself sends its stop notice this many milliseconds after its last
    // frame; a pause meanwhile finds nothing running and is not answered. 0: at once. The
    // play-stop-delay switch replaces it per recorder.
    int stopDelayMs = 0;
};

// One request a playback client sent, as received (requests the service does not know
// included, so that a test can see that something was sent).
struct PlaybackRequestRecord {
    int connection = 0;  // ConnectionRecord::id
    std::uint16_t type = 0;
    std::vector<std::uint8_t> payload;  // the payload as received, padding included
    // What the recorder read and did: "play type 1 2013/05/01 10:00:00 to ... mask 0x5 ...;
    // stream 3"; "malformed: ..." for a request it could not read.
    std::string note;
    std::chrono::steady_clock::time_point time;
};

// One stream a playback connection ran: the answer to a play, step or jump request.
struct PlaybackStreamRecord {
    int connection = 0;
    int index = 0;                  // 0, 1, 2, ... over the recorder's streams
    std::uint16_t requestType = 0;  // 518, 523, 524 or 529
    std::uint32_t playType = 0;     // 518's type (1 play, 2 step, 3 jump); 3 for 523, 524 and 529
    std::string request;            // the request's note
    std::string storage;
    std::uint32_t mask = 0;  // the cameras it plays
    std::uint32_t direction = 1;
    std::int64_t frames = 0;        // 517 sent, lead-in included
    std::int64_t leadInFrames = 0;  // those with positionFrame false
    std::int64_t keyFrames = 0;
    std::int64_t textInFrames = 0;              // 526 sent
    std::int64_t bytes = 0;                     // coded data bytes of the 517 sent
    std::optional<PlayPosition> firstPosition;  // of the frames with positionFrame true
    std::optional<PlayPosition> lastPosition;
    std::optional<MicroTime> firstTime;  // the same frames' times
    std::optional<MicroTime> lastTime;
    bool running = true;
    // The reason of its one 519; nullopt while it runs, and after a stall or a reset.
    std::optional<std::uint32_t> stopReason;
    bool stalled = false;             // play-stall-after stopped it without a 519
    bool reset = false;               // play-reset-after reset the connection
    std::vector<std::string> faults;  // the switches that spoiled its frames, in order
};

// The 519 reasons the recorder sends.
enum PlayStopReason : std::uint32_t {
    kStopUserRequest = 1,  // a pause stopped the stream
    kStopNotFound = 2,     // nothing to play
    kStopEndOfData = 3,    // the interval or the data ended
    kStopStep = 4,         // a step or jump has sent its frames
    kStopNextRequest = 9,  // a new stream request came while one ran (clients pause first)
};

}  // namespace recsim
