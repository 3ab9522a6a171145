/*
 * Keeps two append-only lists, requests and streams, and hands out each record's position as the
 * handle for later changes. Nothing here erases an entry, so an index stays valid for the object's
 * life. Writers change a list inside an inner block and call the callback only after that block
 * has released the mutex, so the callback may itself call requests() or streams(). Those two
 * return copies made under the lock.
 */
#include "tools/recsim/PlaybackState.h"

namespace recsim {

std::size_t PlaybackRecorderState::logRequest(PlaybackRequestRecord record) {
    std::size_t index = 0;
    {
        std::lock_guard lock(_mutex);
        index = _requests.size();
        _requests.push_back(std::move(record));
    }
    if (_changed) {
        _changed();
    }
    return index;
}

// Notes "a" and then "b" leave "a; b". An index that logRequest did not hand out makes at() throw.
void PlaybackRecorderState::noteRequest(std::size_t index, std::string_view text) {
    {
        std::lock_guard lock(_mutex);
        std::string& note = _requests.at(index).note;
        note += note.empty() ? "" : "; ";
        note += text;
    }
    if (_changed) {
        _changed();
    }
}

int PlaybackRecorderState::beginStream(PlaybackStreamRecord record) {
    int index = 0;
    {
        std::lock_guard lock(_mutex);
        index = static_cast<int>(_streams.size());
        record.index = index;
        _streams.push_back(std::move(record));
    }
    if (_changed) {
        _changed();
    }
    return index;
}

void PlaybackRecorderState::updateStream(int index, const std::function<void(PlaybackStreamRecord&)>& change,
                                         bool ended) {
    {
        std::lock_guard lock(_mutex);
        // The change runs with the mutex held, so it must not call back into this object: the
        // mutex is not recursive.
        change(_streams.at(static_cast<std::size_t>(index)));
    }
    if (ended && _changed) {
        _changed();
    }
}

void PlaybackRecorderState::frameSent(int index, const SentFrame& frame) {
    std::lock_guard lock(_mutex);
    PlaybackStreamRecord& r = _streams.at(static_cast<std::size_t>(index));
    ++r.frames;
    r.leadInFrames += frame.positionFrame ? 0 : 1;
    r.keyFrames += frame.key ? 1 : 0;
    r.bytes += frame.bytes;
    if (frame.positionFrame) {
        // Set once, by the first positioned frame; lead-in frames are counted but never move
        // either end.
        if (!r.firstPosition) {
            r.firstPosition = frame.position;
            r.firstTime = frame.time;
        }
        r.lastPosition = frame.position;
        r.lastTime = frame.time;
    }
}

std::vector<PlaybackRequestRecord> PlaybackRecorderState::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

std::vector<PlaybackStreamRecord> PlaybackRecorderState::streams() const {
    std::lock_guard lock(_mutex);
    return _streams;
}

}  // namespace recsim
