/*
 * Builds, from frames fed one at a time, the answers a storage should give about them. add() folds
 * video frames into one entry per second and appends text-in lines and events as they come, so
 * frames must be fed in recording order. _video and _seconds grow and shrink in step, entry for
 * entry. The queries change nothing and scan the lists front to back, so the vectors they return
 * keep recording order.
 */
#include "tools/strgworkload/StreamModel.h"

#include <algorithm>
#include <cctype>

namespace strgworkload {

namespace {

// tolower is defined only for EOF and unsigned char values; the cast keeps a byte above 0x7F from
// going in as a negative number.
std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool within(const foundation::DateTime& at, const foundation::DateTime& from,
            const foundation::DateTime& to) {
    return !at.lessThan(from) && !at.greaterThan(to);
}

}  // namespace

void StreamModel::add(const StreamFrame& frame) {
    switch (frame.kind) {
        case FrameKind::Video:
            ++_videoFrames;
            // Only the latest entry is compared, so a time that returns after a backward clock
            // step gets an entry of its own. Eight video frames of one second, sequences 1 to 8,
            // become one entry with firstSequence 1 and their masks ORed together.
            if (_video.empty() || !_video.back().time.equals(frame.time) ||
                _video.back().section != frame.section) {
                _video.push_back({frame.time, 0, frame.section, frame.sequence});
                _seconds.emplace_back(frame.time, 0);
            }
            _video.back().mask |= frame.channelMask;
            _seconds.back().second |= frame.channelMask;
            break;
        case FrameKind::Audio:
            ++_audioFrames;
            break;
        case FrameKind::TextIn:
            _texts.push_back({frame.sequence, frame.time, frame.channelMask, frame.section, frame.text});
            break;
        case FrameKind::Event:
            _events.push_back({frame.sequence, frame.time, frame.channel, frame.eventType, frame.section});
            break;
    }
}

void StreamModel::dropBefore(std::uint64_t firstKept) {
    // With entries starting at sequences 1, 14 and 27, firstKept 14 finds the second entry and
    // drops one; firstKept 20 finds the third, then steps back to keep the one starting at 14.
    auto firstVideo = std::find_if(_video.begin(), _video.end(),
                                   [&](const Second& s) { return s.firstSequence >= firstKept; });
    // A second cut in its middle keeps its time: the frames after the cut still record it.
    if (firstVideo != _video.begin() &&
        (firstVideo == _video.end() || firstVideo->firstSequence > firstKept)) {
        --firstVideo;
    }
    const auto dropped = firstVideo - _video.begin();
    _video.erase(_video.begin(), firstVideo);
    // Cut by the same count, or seconds() would no longer match _video. _videoFrames and
    // _audioFrames stay: they count everything ever added.
    _seconds.erase(_seconds.begin(), _seconds.begin() + dropped);
    std::erase_if(_texts, [&](const TextLine& line) { return line.sequence < firstKept; });
    std::erase_if(_events, [&](const Event& event) { return event.sequence < firstKept; });
}

std::vector<StreamModel::Run> StreamModel::runs(std::uint32_t mask) const {
    std::vector<Run> out;
    bool open = false;
    for (const Second& second : _video) {
        if (mask != 0 && (second.mask & mask) == 0) {
            open = false;
            continue;
        }
        // Testing open first keeps out.back() off an empty vector. Seconds 10, 11 and 13 of one
        // section give the runs 10 to 11 and 13 to 13; an equal or earlier time starts a new run
        // too.
        const bool continues = open && out.back().section == second.section &&
                               second.time.greaterThan(out.back().to) &&
                               second.time.secondsSince(out.back().to) <= 1;
        if (continues) {
            out.back().to = second.time;
        } else {
            out.push_back({second.time, second.time, second.section});
            open = true;
        }
    }
    return out;
}

std::set<foundation::Date> StreamModel::dates(std::uint32_t mask) const {
    std::set<foundation::Date> out;
    for (const Second& second : _video) {
        if (mask == 0 || (second.mask & mask) != 0) {
            out.insert(second.time.date());
        }
    }
    return out;
}

std::set<std::uint32_t> StreamModel::sections() const {
    std::set<std::uint32_t> out;
    for (const Second& second : _video) {
        out.insert(second.section);
    }
    return out;
}

std::vector<StreamModel::TextLine> StreamModel::searchTexts(const foundation::DateTime& from,
                                                            const foundation::DateTime& to,
                                                            const std::vector<std::string>& strings,
                                                            bool ignoreCase) const {
    // The wanted strings are lowered once here and each line in a copy below, so returned lines
    // keep their own case. An empty list matches no line.
    std::vector<std::string> wanted = strings;
    if (ignoreCase) {
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), lowered);
    }
    std::vector<TextLine> out;
    for (const TextLine& line : _texts) {
        if (!within(line.time, from, to)) {
            continue;
        }
        const std::string text = ignoreCase ? lowered(line.text) : line.text;
        if (std::any_of(wanted.begin(), wanted.end(),
                        [&](const std::string& s) { return text.find(s) != std::string::npos; })) {
            out.push_back(line);
        }
    }
    return out;
}

std::set<foundation::Date> StreamModel::textDates() const {
    std::set<foundation::Date> out;
    for (const TextLine& line : _texts) {
        out.insert(line.time.date());
    }
    return out;
}

std::set<foundation::Date> StreamModel::eventDates() const {
    std::set<foundation::Date> out;
    for (const Event& event : _events) {
        out.insert(event.time.date());
    }
    return out;
}

std::vector<StreamModel::Event> StreamModel::eventsOn(const foundation::Date& date) const {
    std::vector<Event> out;
    for (const Event& event : _events) {
        if (event.time.date().equals(date)) {
            out.push_back(event);
        }
    }
    return out;
}

}  // namespace strgworkload
