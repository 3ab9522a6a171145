#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "tools/recsim/PlaybackOptions.h"

namespace recsim {

// The playback state of one recorder, shared by its playback connections and read by the
// simulator's callers (internal to recsim_core): the log of every request its clients sent and
// the record of every stream it ran. Thread-safe; one mutex guards both lists.
class PlaybackRecorderState {
public:
    // changed is called (without the state's lock) when a request or a stream is added or a
    // stream ends, so that waiters look again.
    explicit PlaybackRecorderState(std::function<void()> changed) : _changed(std::move(changed)) {}
    PlaybackRecorderState(const PlaybackRecorderState&) = delete;
    PlaybackRecorderState& operator=(const PlaybackRecorderState&) = delete;

    // Adds a request; answers its index for noteRequest.
    std::size_t logRequest(PlaybackRequestRecord record);
    // Adds "; text" (or the text to an empty note) to a logged request.
    void noteRequest(std::size_t index, std::string_view text);
    // Adds a stream (its index is set here); answers the index.
    int beginStream(PlaybackStreamRecord record);
    // Changes a stream's record under the lock; ended: it has stopped (waiters are told).
    void updateStream(int index, const std::function<void(PlaybackStreamRecord&)>& change,
                      bool ended = false);
    // A frame of the stream has been written: counts it without allocating, so that streaming
    // allocates nothing per frame.
    struct SentFrame {
        bool positionFrame = true;
        bool key = false;
        std::int64_t bytes = 0;  // coded data
        PlayPosition position;
        MicroTime time = 0;
    };
    void frameSent(int index, const SentFrame& frame);

    std::vector<PlaybackRequestRecord> requests() const;
    std::vector<PlaybackStreamRecord> streams() const;

private:
    std::function<void()> _changed;
    mutable std::mutex _mutex;
    std::vector<PlaybackRequestRecord> _requests;
    std::vector<PlaybackStreamRecord> _streams;
};

}  // namespace recsim
