#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/DateTime.h"
#include "tools/strgworkload/StreamSource.h"

namespace strgworkload {

// What a stream recorded, kept beside the storage as the oracle of its answers: intervals,
// dates, per-second channels, sections, text-in lines and events. It knows nothing of pages;
// a test feeds it every frame it wrote, and drops what the storage overwrote with dropBefore.
class StreamModel {
public:
    struct Run {
        foundation::DateTime from;
        foundation::DateTime to;
        std::uint32_t section = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };
    struct TextLine {
        std::uint64_t sequence = 0;
        foundation::DateTime time;
        std::uint32_t channelMask = 0;
        std::uint32_t section = 0;
        std::string text;
    };
    struct Event {
        std::uint64_t sequence = 0;
        foundation::DateTime time;
        int channel = 0;
        std::uint32_t type = 0;
        std::uint32_t section = 0;
    };

    void add(const StreamFrame& frame);
    // Forgets every frame whose sequence lies below the first kept one.
    void dropBefore(std::uint64_t firstKept);

    // The runs of video seconds whose channels meet the mask (0: any channel), in recording
    // order. A run ends where the clock moves on by more than one second or steps back.
    std::vector<Run> runs(std::uint32_t mask) const;
    // The dates holding video of the mask.
    std::set<foundation::Date> dates(std::uint32_t mask) const;
    // Per recorded second, the channels of its video frames, in recording order.
    const std::vector<std::pair<foundation::DateTime, std::uint32_t>>& seconds() const { return _seconds; }
    std::set<std::uint32_t> sections() const;

    const std::vector<TextLine>& texts() const { return _texts; }
    // The lines holding any of the strings, compared as bytes or, ignoring case, as ASCII
    // lower case, within [from, to].
    std::vector<TextLine> searchTexts(const foundation::DateTime& from, const foundation::DateTime& to,
                                      const std::vector<std::string>& strings, bool ignoreCase) const;
    std::set<foundation::Date> textDates() const;

    const std::vector<Event>& events() const { return _events; }
    std::set<foundation::Date> eventDates() const;
    std::vector<Event> eventsOn(const foundation::Date& date) const;

    std::uint64_t videoFrames() const { return _videoFrames; }
    std::uint64_t audioFrames() const { return _audioFrames; }

private:
    struct Second {
        foundation::DateTime time;
        std::uint32_t mask = 0;
        std::uint32_t section = 0;
        std::uint64_t firstSequence = 0;
    };
    std::vector<Second> _video;
    std::vector<std::pair<foundation::DateTime, std::uint32_t>> _seconds;
    std::vector<TextLine> _texts;
    std::vector<Event> _events;
    std::uint64_t _videoFrames = 0;
    std::uint64_t _audioFrames = 0;
};

}  // namespace strgworkload
