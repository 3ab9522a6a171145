#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/recsim/Recordings.h"

// What a playback stream sends, in order, worked out from the recordings alone: the service sends
// exactly these items, and tests use the same functions to know what to expect. Items point into
// the storage, which must outlive them.
namespace recsim {

struct PlayItem {
    enum class Kind { kFrame, kTextIn };
    Kind kind = Kind::kFrame;
    MicroTime time = 0;
    // Frames: the section and the frame's index in it; positionFrame false for the lead-in (the
    // frames from the key frame before the requested point up to it).
    const Section* section = nullptr;
    std::uint32_t index = 0;
    bool positionFrame = true;
    // Text-in items: the item and the position of the frame at its time.
    const TextInItem* textIn = nullptr;
    PlayPosition textInPosition;

    int camera() const { return section != nullptr ? section->camera : -1; }
    bool key() const { return section != nullptr && section->isKey(index); }
    // A frame's position: {section id, index + 1, camera}; a text-in item's textInPosition.
    PlayPosition position() const;
};

// A source of items, taken one at a time.
class PlayItemSource {
public:
    virtual ~PlayItemSource() = default;
    // The next item; nullopt when there is none left.
    virtual std::optional<PlayItem> next() = 0;
};

// The items of a play (518 type 1) of the cameras of the mask over [from, to] (both ends
// included), lazily.
//
// Forward: each camera's frames from the key frame at or before its first frame in the interval
// (the lead-in, positionFrame false) to its last frame in it, merged by time (equal times: lower
// camera first). Backward: the key frames of the interval only, latest first, merged the same
// way. Text-in items whose time lies in the interval and whose mask shares a camera with the play
// come in between: forward before the first frame at or after their time, backward before the
// first frame at or before it; those left when the frames end come last. Sections without a
// stream have no frames.
class PlayCursor final : public PlayItemSource {
public:
    PlayCursor(const Storage& storage, std::uint32_t mask, MicroTime from, MicroTime to, bool backward);
    std::optional<PlayItem> next() override;

private:
    struct Segment {
        const Section* section = nullptr;
        std::uint32_t start = 0;  // the first frame sent (the lead-in's key frame)
        std::uint32_t first = 0;  // the first frame inside the interval
        std::uint32_t last = 0;   // the last frame inside it
    };
    struct Run {
        std::vector<Segment> segments;  // in the order of playing
        std::size_t segment = 0;
        std::uint32_t index = 0;
        bool done = false;
    };

    void startRun(Run& run);
    std::optional<PlayItem> head(const Run& run) const;
    void advance(Run& run);

    bool _backward;
    std::vector<Run> _runs;
    std::vector<PlayItem> _textIns;  // in playing order
    std::size_t _nextTextIn = 0;
};

// A fixed list of items (steps and jumps).
class PlayItemList final : public PlayItemSource {
public:
    explicit PlayItemList(std::vector<PlayItem> items) : _items(std::move(items)) {}
    std::optional<PlayItem> next() override;
    const std::vector<PlayItem>& items() const { return _items; }

private:
    std::vector<PlayItem> _items;
    std::size_t _next = 0;
};

// The items of a jump to the time: for each camera of the mask (lowest first) that has a section
// holding the time, the lead-in from the key frame at or before the frame shown at the time, then
// that frame (positionFrame true). Empty when no camera has one.
std::vector<PlayItem> jumpItems(const Storage& storage, std::uint32_t mask, MicroTime time);

// The items of a step. Forward after a frame: the next frame of the mask's cameras in play order
// after (afterTime, afterCamera), alone. Backward after a frame: the latest key frame of the
// mask's cameras before afterTime (equal times: lower camera). Without a frame before it
// (after empty): forward, the first frame at or after from, with its lead-in; backward, the
// latest key frame at or before to. Empty when there is none.
struct StepStart {
    MicroTime time = 0;
    int camera = 0;
};
std::vector<PlayItem> stepItems(const Storage& storage, std::uint32_t mask, bool backward,
                                const std::optional<StepStart>& after, MicroTime from, MicroTime to);

// The window over a query's matches that event and text-in pages move (the matches are kept
// latest first; a page is always in their order):
// - forward: when the next index is below n, the window starts there; hasPrevious: window start
//   > 0; then up to count matches from the next index on; hasNext: next index < n.
// - backward: the next index becomes the window start; hasNext: start < n; then up to count
//   matches just before the start, which moves back over them; hasPrevious: start > 0.
// So paging forward after a backward page goes on right after that page.
class PagingWindow {
public:
    struct Page {
        std::size_t first = 0;  // index of the page's first match
        std::size_t count = 0;
        bool hasPrevious = false;
        bool hasNext = false;
    };

    // A new query of n matches: start and next index 0.
    void reset(std::size_t matches);
    Page forward(std::uint32_t count);
    Page backward(std::uint32_t count);
    std::size_t matches() const { return _matches; }

private:
    std::size_t _matches = 0;
    std::size_t _start = 0;
    std::size_t _next = 0;
};

}  // namespace recsim
