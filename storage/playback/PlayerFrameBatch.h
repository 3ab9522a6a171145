#pragma once

#include <cstdint>

#include "storage/PagePosition.h"
#include "storage/playback/ResultSet.h"

namespace storage {

class MediaElement;
class TextInElement;

// One batch handed to a listener: the timeline entries to show, in order, and the result
// set's position after the move. The records are read through the batch; the payload
// pointers point into the result set's pages and stay valid until the next read or the end
// of framesReady.
class PlayerFrameBatch {
public:
    PlayerFrameBatch(ResultSet& resultSet, const FrameList& frames, const PagePosition& position)
        : _resultSet(resultSet), _frames(frames), _position(position) {}

    const FrameList& frames() const { return _frames; }
    const PagePosition& position() const { return _position; }
    bool readMedia(const TimelineElement& element, MediaElement& media, const std::uint8_t* pieces[2],
                   std::uint32_t lengths[2]) {
        return _resultSet.readMedia(element, media, pieces, lengths);
    }
    bool readTextIn(const TimelineElement& element, TextInElement& textIn) {
        return _resultSet.readTextIn(element, textIn);
    }
    // The section of the page under the cursor.
    std::uint32_t currentSectionID() { return _resultSet.currentSectionID(); }

private:
    ResultSet& _resultSet;
    const FrameList& _frames;
    PagePosition _position;
};

}  // namespace storage
