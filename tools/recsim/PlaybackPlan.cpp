/*
 * Turns recordings into the ordered frames and text-in items that a play, a step or a jump sends.
 * A play is merged lazily from one run per camera: the constructor picks each run's segments, head
 * shows a run's current frame, and next takes the earliest head (backward: the latest) and
 * advances that run alone. Steps and jumps are built at once as whole vectors. PagingWindow stands
 * apart from these and moves pages over a mere number of matches.
 */
#include "tools/recsim/PlaybackPlan.h"

#include <algorithm>

namespace recsim {

namespace {

bool hasVideo(const Section& section) {
    return section.stream && section.stream->unitCount() > 0;
}

bool inMask(std::uint32_t mask, int camera) {
    // The range is tested before the shift, as shifting by a negative or too large camera number
    // is undefined.
    return camera >= 0 && camera < kMostPlaybackCameras && (mask & (1u << camera)) != 0;
}

PlayItem frameItem(const Section& section, std::uint32_t index, bool positionFrame) {
    PlayItem item;
    item.kind = PlayItem::Kind::kFrame;
    item.time = section.frameTime(index);
    item.section = &section;
    item.index = index;
    item.positionFrame = positionFrame;
    return item;
}

// The key frame at or before index that is not before lowest, if any.
std::optional<std::uint32_t> keyBetween(const Section& section, std::uint32_t lowest, std::uint32_t index) {
    const std::uint32_t key = section.keyAtOrBefore(index);
    // The isKey test covers the frames before a section's first key frame, for which there is no
    // key frame to go back to.
    if (key < lowest || !section.isKey(key)) {
        return std::nullopt;
    }
    return key;
}

// The lead-in and the frame, into items.
void appendWithLeadIn(std::vector<PlayItem>& items, const Section& section, std::uint32_t index) {
    // With the key frame at 10 and index 13, frames 10, 11 and 12 become the lead-in; when index
    // is itself a key frame, the loop adds nothing.
    for (std::uint32_t at = section.keyAtOrBefore(index); at < index; ++at) {
        items.push_back(frameItem(section, at, false));
    }
    items.push_back(frameItem(section, index, true));
}

}  // namespace

PlayPosition PlayItem::position() const {
    // A text-in item has no section, so it must be answered before section is followed.
    if (kind == Kind::kTextIn) {
        return textInPosition;
    }
    return {section->id, index + 1, static_cast<std::uint32_t>(section->camera)};
}

// ---- PlayCursor ----

PlayCursor::PlayCursor(const Storage& storage, std::uint32_t mask, MicroTime from, MicroTime to,
                       bool backward)
    : _backward(backward) {
    // Going through the cameras in ascending order puts _runs in camera order, which next() relies
    // on for equal times.
    for (int camera = 0; camera < kMostPlaybackCameras; ++camera) {
        if (!inMask(mask, camera)) {
            continue;
        }
        std::vector<const Section*> sections;
        for (const Section& section : storage.sections) {
            if (section.camera == camera && hasVideo(section)) {
                sections.push_back(&section);
            }
        }
        // next() compares only the heads of the runs, so the sections of a run must already be in
        // playing order.
        std::sort(sections.begin(), sections.end(), [&](const Section* a, const Section* b) {
            return backward ? a->from > b->from : a->from < b->from;
        });
        Run run;
        for (const Section* section : sections) {
            const auto first = section->firstFrameFrom(from);
            const auto last = section->lastFrameUntil(to);
            // An interval that falls into the gap between two frames gives a first frame behind
            // the last one; such a section has nothing to play.
            if (!first || !last || *first > *last) {
                continue;
            }
            const std::uint32_t start = backward ? *last : section->keyAtOrBefore(*first);
            run.segments.push_back({section, start, *first, *last});
        }
        startRun(run);
        if (!run.done) {
            _runs.push_back(std::move(run));
        }
    }
    for (const TextInItem& item : storage.textIns) {
        if (item.time >= from && item.time <= to && (item.mask & mask) != 0) {
            PlayItem found;
            found.kind = PlayItem::Kind::kTextIn;
            found.time = item.time;
            found.textIn = &item;
            // The position is looked up with the item's own cameras, not with those of the play.
            found.textInPosition = storage.positionAt(item.mask, item.time);
            _textIns.push_back(found);
        }
    }
    // Stable, so that items of equal time keep the storage's order in both directions.
    std::stable_sort(_textIns.begin(), _textIns.end(), [&](const PlayItem& a, const PlayItem& b) {
        return backward ? a.time > b.time : a.time < b.time;
    });
}

void PlayCursor::startRun(Run& run) {
    // Set first, so that a run whose segments are used up stays done. Backward, segments without a
    // key frame inside the interval are passed over.
    run.done = true;
    while (run.segment < run.segments.size()) {
        const Segment& segment = run.segments[run.segment];
        if (!_backward) {
            run.index = segment.start;
            run.done = false;
            return;
        }
        if (const auto key = keyBetween(*segment.section, segment.first, segment.last)) {
            run.index = *key;
            run.done = false;
            return;
        }
        ++run.segment;
    }
}

std::optional<PlayItem> PlayCursor::head(const Run& run) const {
    if (run.done) {
        return std::nullopt;
    }
    const Segment& segment = run.segments[run.segment];
    // Forward, frames below segment.first are the lead-in; backward there is none, as only key
    // frames are sent.
    return frameItem(*segment.section, run.index, _backward || run.index >= segment.first);
}

void PlayCursor::advance(Run& run) {
    const Segment& segment = run.segments[run.segment];
    if (!_backward) {
        if (run.index < segment.last) {
            ++run.index;
            return;
        }
    } else if (run.index > segment.first) {
        // run.index is above segment.first here, so the subtraction cannot wrap. With key frames
        // at 0, 30 and 60 and an interval over frames 10 to 70, the run gives 60, then 30; 0 lies
        // below 10, so the next segment follows.
        if (const auto key = keyBetween(*segment.section, segment.first, run.index - 1)) {
            run.index = *key;
            return;
        }
    }
    ++run.segment;
    startRun(run);
}

std::optional<PlayItem> PlayCursor::next() {
    Run* best = nullptr;
    std::optional<PlayItem> frame;
    for (Run& run : _runs) {
        const auto candidate = head(run);
        if (!candidate) {
            continue;
        }
        // Runs are in camera order, so a strict comparison keeps the lower camera on a tie.
        if (!frame || (_backward ? candidate->time > frame->time : candidate->time < frame->time)) {
            frame = candidate;
            best = &run;
        }
    }
    if (_nextTextIn < _textIns.size()) {
        const PlayItem& text = _textIns[_nextTextIn];
        if (!frame || (_backward ? text.time >= frame->time : text.time <= frame->time)) {
            // The runs are not advanced when a text-in item is taken: the same frame competes
            // again in the next call.
            ++_nextTextIn;
            return text;
        }
    }
    if (best != nullptr) {
        advance(*best);
    }
    return frame;
}

std::optional<PlayItem> PlayItemList::next() {
    if (_next >= _items.size()) {
        return std::nullopt;
    }
    return _items[_next++];
}

// ---- Jumps and steps ----

std::vector<PlayItem> jumpItems(const Storage& storage, std::uint32_t mask, MicroTime time) {
    // The cameras come one after the other, each with its whole lead-in, and are not merged by
    // time as in PlayCursor.
    std::vector<PlayItem> items;
    for (int camera = 0; camera < kMostPlaybackCameras; ++camera) {
        if (!inMask(mask, camera)) {
            continue;
        }
        const Section* section = storage.sectionAt(camera, time);
        if (section == nullptr || !hasVideo(*section)) {
            continue;
        }
        if (const auto index = section->frameAt(time)) {
            appendWithLeadIn(items, *section, *index);
        }
    }
    return items;
}

std::vector<PlayItem> stepItems(const Storage& storage, std::uint32_t mask, bool backward,
                                const std::optional<StepStart>& after, MicroTime from, MicroTime to) {
    std::optional<PlayItem> best;
    for (const Section& section : storage.sections) {
        if (!inMask(mask, section.camera) || !hasVideo(section)) {
            continue;
        }
        const int camera = section.camera;
        std::optional<PlayItem> candidate;
        // After a frame at time 100 of camera 2, camera 3 may still give a frame at 100, while
        // cameras 0 to 2 start at 101. Otherwise a step would repeat a frame or skip one of equal
        // time.
        if (!backward) {
            // The first frame after (afterTime, afterCamera) in play order.
            const MicroTime earliest = !after ? from : camera > after->camera ? after->time : after->time + 1;
            if (const auto index = section.firstFrameFrom(earliest)) {
                candidate = frameItem(section, *index, true);
            }
        } else {
            // Backward, frames of the same time are left out for every camera: after time 100, 99
            // is the latest allowed.
            const MicroTime latest = after ? after->time - 1 : to;
            if (const auto index = section.lastFrameUntil(latest)) {
                if (const auto key = keyBetween(section, 0, *index)) {
                    candidate = frameItem(section, *key, true);
                }
            }
        }
        if (!candidate) {
            continue;
        }
        const bool better = !best ||
                            (backward ? candidate->time > best->time : candidate->time < best->time) ||
                            (candidate->time == best->time && camera < best->camera());
        if (better) {
            best = candidate;
        }
    }
    std::vector<PlayItem> items;
    if (!best) {
        return items;
    }
    // Only a first forward step needs the lead-in; a backward step gives a key frame, which needs
    // no other frame.
    if (!backward && !after) {
        appendWithLeadIn(items, *best->section, best->index);
    } else {
        items.push_back(*best);
    }
    return items;
}

// ---- PagingWindow ----

void PagingWindow::reset(std::size_t matches) {
    _matches = matches;
    _start = 0;
    _next = 0;
}

PagingWindow::Page PagingWindow::forward(std::uint32_t count) {
    // At the end the window stays put. With 25 matches and pages of 10, the third page is 20-24;
    // one more forward gives an empty page, and a backward after it gives 10-19.
    if (_next < _matches) {
        _start = _next;
    }
    Page page;
    page.hasPrevious = _start > 0;
    page.first = _next;
    // _next never exceeds _matches, so the subtraction cannot wrap.
    page.count = std::min<std::size_t>(count, _matches - _next);
    _next += page.count;
    page.hasNext = _next < _matches;
    return page;
}

PagingWindow::Page PagingWindow::backward(std::uint32_t count) {
    _next = _start;
    Page page;
    page.hasNext = _start < _matches;
    page.count = std::min<std::size_t>(count, _start);
    _start -= page.count;
    page.first = _start;
    page.hasPrevious = _start > 0;
    return page;
}

}  // namespace recsim
