/*
 * Answers the playback requests of a connection. handle logs each request and passes it by type to
 * a method that reads the packet, sends the answer and returns a note for the log. Lists are
 * answered at once, and their matches stay for the continue requests. Plays, steps and jumps build
 * an item source and give it to a PlaybackStreamer, which sends it on a thread of its own and ends
 * with a stop notice where one is due. Service and streamer share _session, so a new stream
 * request joins the old thread before it reads or starts anything.
 */
#include "tools/recsim/PlaybackService.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "tools/recsim/H264Stream.h"
#include "tools/recsim/LiveFrames.h"
#include "tools/recsim/Printable.h"
#include "tools/recsim/RecorderDefaults.h"
#include "tools/recsim/RecorderWire.h"
#include "tools/recsim/VehicleTrack.h"

namespace recsim {

using network::ByteBufferException;
using network::Packet;

namespace {

// A quarter of the range leaves room for arithmetic: one more or less, or the difference of the
// two ends, cannot overflow.
constexpr MicroTime kEarliest = std::numeric_limits<MicroTime>::min() / 4;
constexpr MicroTime kLatest = std::numeric_limits<MicroTime>::max() / 4;
// How often a silent link is looked at again, and so about the longest delay after the silence
// ends.
constexpr auto kSilenceStep = std::chrono::milliseconds(50);
// The overlong-frame switch announces this many coded bytes more than the packet carries.
constexpr std::uint32_t kOverlongExcess = 4096;
// The smallest filler NAL unit: start code, type byte, stop byte.
constexpr std::size_t kFillerOverhead = 6;
// Head and tail together must be kFillerOverhead bytes long (5 + 1), as sendFrame takes that
// number off the filler to get the length of its body.
constexpr std::array<std::uint8_t, 5> kFillerHead{0x00, 0x00, 0x00, 0x01, kNalFiller};
constexpr std::array<std::uint8_t, 1> kFillerTail{0x80};
constexpr int kLongStorageName = 300;
constexpr std::uint32_t kUnknownStorageType = 3;
constexpr std::uint16_t kProductWithoutStorages = 204;

std::string hexMask(std::uint32_t mask) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", mask);
    return text;
}

std::string positionText(const PositionWords& p) {
    return std::to_string(p.first) + "/" + std::to_string(p.second) + "/" + std::to_string(p.third);
}

// The interval ends of a request; a date-time that names no moment leaves its end open.
MicroTime lowerEnd(const PlaybackDateTime& value) {
    return value.valid() ? microTime(value.date.year, value.date.month, value.date.day, value.hour,
                                     value.minute, value.second)
                         : kEarliest;
}

MicroTime upperEnd(const PlaybackDateTime& value) {
    return value.valid() ? microTime(value.date.year, value.date.month, value.date.day, value.hour,
                                     value.minute, value.second)
                         : kLatest;
}

// Carries whole seconds only, so two moments within one second give the same value.
PlaybackDateTime playbackDateTime(MicroTime time) {
    const CivilTime c = civilTime(time);
    PlaybackDateTime value;
    value.date = {static_cast<std::uint16_t>(c.year), static_cast<std::uint8_t>(c.month),
                  static_cast<std::uint8_t>(c.day)};
    value.hour = static_cast<std::uint8_t>(c.hour);
    value.minute = static_cast<std::uint8_t>(c.minute);
    value.second = static_cast<std::uint8_t>(c.second);
    return value;
}

WireDateTime packetDateTime(MicroTime time) {
    const CivilTime c = civilTime(time);
    WireDateTime value;
    value.year = static_cast<std::uint16_t>(c.year);
    value.month = static_cast<std::uint8_t>(c.month);
    value.day = static_cast<std::uint8_t>(c.day);
    value.hour = static_cast<std::uint8_t>(c.hour);
    value.minute = static_cast<std::uint8_t>(c.minute);
    value.second = static_cast<std::uint8_t>(c.second);
    return value;
}

PositionWords words(const PlayPosition& position) {
    return {position.first, position.second, position.third};
}

// A date range of a calendar request: dates that name no day leave their end open.
bool dateWithin(MicroTime time, const PlaybackDate& from, const PlaybackDate& to) {
    const CivilTime c = civilTime(time);
    const PlaybackDate date{static_cast<std::uint16_t>(c.year), static_cast<std::uint8_t>(c.month),
                            static_cast<std::uint8_t>(c.day)};
    // Whole days are compared, so both end days count in full: an entry at 23:59 of the last day
    // is still within.
    return (!from.valid() || date.key() >= from.key()) && (!to.valid() || date.key() <= to.key());
}

PlaybackDate dateOf(MicroTime time) {
    return playbackDateTime(time).date;
}

bool containsText(std::string_view text, std::string_view word, bool matchCase) {
    if (matchCase) {
        return text.find(word) != std::string_view::npos;
    }
    // std::tolower is undefined for negative values, hence the cast to unsigned char for bytes
    // above 127.
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

std::string pageText(const PagingWindow::Page& page) {
    std::string text = "page of " + std::to_string(page.count);
    // For an empty page at index 0, first + count - 1 would wrap around, so the range is left out.
    if (page.count > 0) {
        text += " (" + std::to_string(page.first) + "-" + std::to_string(page.first + page.count - 1) + ")";
    }
    text += std::string(", previous ") + (page.hasPrevious ? "yes" : "no") + ", next " +
            (page.hasNext ? "yes" : "no");
    return text;
}

std::vector<std::uint8_t> payloadOf(const Packet& packet) {
    // A packet whose limit lies inside the header gives an empty payload instead of a negative
    // length.
    const int length = std::max(0, packet.limit() - kHeaderSize);
    return {packet.data() + kHeaderSize, packet.data() + kHeaderSize + length};
}

}  // namespace

// ---- PlaybackStreamer ----

PlaybackStreamer::PlaybackStreamer(StreamJob job, IServiceLink& link, PlaybackRecorderState& state,
                                   PlaybackSession& session)
    : _job(std::move(job)), _link(link), _state(state), _session(session) {}

PlaybackStreamer::~PlaybackStreamer() {
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the program, so it is joined here at the latest.
    abandon();
}

void PlaybackStreamer::start() {
    {
        std::lock_guard lock(_mutex);
        // Set before the thread exists: a pause that comes right after start must find the stream
        // running and not go unanswered.
        _running = true;
    }
    _thread = std::thread([this] { run(); });
}

// Asks the stream to stop and does not wait for it. True means that finish has still to read the
// reason: both take the mutex, so a pause comes either before that reading or after _running is
// false, never in between.
bool PlaybackStreamer::pause() {
    std::lock_guard lock(_mutex);
    if (!_running) {
        return false;
    }
    std::uint32_t none = 0;
    // Replaces only a 0, so the first reason to stop wins; a request that comes after a pause does
    // not change it.
    _stopReason.compare_exchange_strong(none, kStopUserRequest);
    _wake.notify_all();
    return true;
}

// Ends the stream for a new request and returns when its thread is done. The old stream's stop
// notice has then gone out, so it cannot mix with the frames of the next one. A stream that has
// ended by itself and is waiting out its stop delay is waited for in full.
void PlaybackStreamer::supersede() {
    {
        std::lock_guard lock(_mutex);
        if (_running) {
            std::uint32_t none = 0;
            _stopReason.compare_exchange_strong(none, kStopNextRequest);
            _wake.notify_all();
        }
    }
    // Joined after the lock is released, because finish needs the mutex; joining under it would
    // deadlock.
    if (_thread.joinable()) {
        _thread.join();
    }
}

// Ends the stream without a reason to report, for a connection that goes away. A second call does
// no harm, as when closing is followed by the destructor: the thread is no longer joinable then.
void PlaybackStreamer::abandon() {
    {
        std::lock_guard lock(_mutex);
        _abandoned = true;
        _wake.notify_all();
    }
    if (_thread.joinable()) {
        _thread.join();
    }
}

bool PlaybackStreamer::waitUntil(Clock::time_point due) {
    std::unique_lock lock(_mutex);
    // A time already past returns at once, so a stream that is late sends without waiting. The
    // stop flags are set under the same mutex, so no wake-up falls between the test and the wait.
    _wake.wait_until(lock, due, [this] { return stopping(); });
    return !stopping();
}

bool PlaybackStreamer::waitForLink() {
    // While the recorder is silent the stream holds its place; it goes on when the silence ends.
    while (!_link.canSend()) {
        // Nothing signals the end of a silence, so canSend is asked again after each step; a pause
        // or the next request cuts the step short. The pacing anchor does not move meanwhile, so
        // the frames that fell due during the silence follow without waits.
        if (!waitUntil(Clock::now() + kSilenceStep)) {
            return false;
        }
    }
    return !stopping();
}

void PlaybackStreamer::run() {
    std::int64_t framesSeen = 0;
    // Stays like this when stream throws, so that finish sends no stop notice for a stream that
    // broke off.
    Ending ending = Ending::kLinkGone;
    // A frame that cannot be built (none is expected) ends the stream like a lost link, and the
    // stream's record says why.
    std::string error;
    try {
        // Exceptions must not leave the thread's function, as that would end the program. Caught
        // here, they also let finish run on every path.
        ending = stream(framesSeen);
    } catch (const foundation::Exception& caught) {
        error = caught.getMessage();
    } catch (const ByteBufferException& caught) {
        error = "byte buffer error " + std::to_string(caught.code());
    } catch (const std::exception& caught) {
        error = caught.what();
    }
    if (!error.empty()) {
        _state.updateStream(_job.streamIndex,
                            [&](PlaybackStreamRecord& r) { r.faults.push_back("error: " + error); });
    }
    finish(ending, framesSeen);
}

PlaybackStreamer::Ending PlaybackStreamer::stream(std::int64_t& framesSeen) {
    std::optional<MicroTime> anchorTime;
    Clock::time_point anchor;
    std::int64_t framesSent = 0;
    const PlaybackSwitches& switches = _job.switches;
    while (!stopping()) {
        // Taken before the waits: when a pause arrives during them, this item is dropped unsent.
        const auto item = _job.items->next();
        if (!item) {
            return Ending::kItemsDone;
        }
        const bool frame = item->kind == PlayItem::Kind::kFrame;
        // Counted when taken, not when sent. Text-in items do not count, so a play that finds only
        // those ends as not found.
        framesSeen += frame ? 1 : 0;
        // The lead-in goes out at once and does not set the anchor; the pace begins with the first
        // frame or text-in item of the requested range.
        if (_job.rate > 0 && (!frame || item->positionFrame)) {
            if (!anchorTime) {
                anchorTime = item->time;
                anchor = Clock::now();
            } else {
                // The distance is taken as a positive number, because times fall in a backward
                // play. At rate 2, an item 10 seconds away from the first one is due 5 seconds
                // after the anchor. Measuring from the anchor and not from the item before keeps
                // small delays from adding up.
                const double seconds =
                    static_cast<double>(item->time > *anchorTime ? item->time - *anchorTime
                                                                 : *anchorTime - item->time) /
                    kMicrosPerSecond / _job.rate;
                const auto due = anchor + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds));
                if (!waitUntil(due)) {
                    return Ending::kStopped;
                }
            }
        }
        if (!waitForLink()) {
            // The wait fails for two causes: an abandoned stream ends silently, a paused or
            // superseded one still owes its stop notice.
            return _abandoned ? Ending::kLinkGone : Ending::kStopped;
        }
        if (!frame) {
            if (!sendTextIn(*item)) {
                return Ending::kLinkGone;
            }
            // Text-in items skip the switches below, so stall and reset count frames alone, the
            // lead-in included.
            continue;
        }
        // With a value of 3, three frames go out and the stream stalls when the fourth is due. A
        // stream with just three frames ends normally and leaves the switch to a later one, as the
        // flag in the session is set only when the stall happens.
        if (switches.stallAfter && !_session.stallApplied && framesSent >= *switches.stallAfter) {
            _session.stallApplied = true;
            return Ending::kStalled;
        }
        // Tested after the stall: when both fall due at the same frame, this stream stalls and the
        // reset is left for a later one.
        if (switches.resetAfter && !_session.resetApplied && framesSent >= *switches.resetAfter) {
            _session.resetApplied = true;
            return Ending::kReset;
        }
        if (!sendFrame(*item)) {
            return Ending::kLinkGone;
        }
        ++framesSent;
    }
    return _abandoned ? Ending::kLinkGone : Ending::kStopped;
}

// Builds and sends one frame: the optional slice table, the coded unit, the optional filler and
// the extension area. The buffers are members that are cleared and filled again for each frame, so
// that a long stream does not allocate for every one.
bool PlaybackStreamer::sendFrame(const PlayItem& item) {
    const Section& section = *item.section;
    const std::span<const std::uint8_t> unit = section.unitBytes(item.index);
    const bool key = section.isKey(item.index);
    const PlaybackSwitches& switches = _job.switches;

    // Only ever set to string literals, so the view stays valid until the stream's record takes
    // its copy.
    std::string_view fault;
    std::size_t target = static_cast<std::size_t>(std::max(0, _job.frameBytes));
    // A key frame that is too large to be grown to the wanted size does not use the switch up; it
    // waits for the next one that fits.
    if (key && switches.bigKeyFrame && !_session.bigKeyApplied &&
        static_cast<std::size_t>(*switches.bigKeyFrame) >= unit.size() + kFillerOverhead) {
        _session.bigKeyApplied = true;
        target = static_cast<std::size_t>(*switches.bigKeyFrame);
        fault = "play-big-key-frame";
    }
    // The filler must have room for its own 6 bytes. For a target of 1000, a unit of 990 bytes
    // gets 10 bytes of filler with a body of 4, while a unit of 996 bytes goes out as recorded.
    const std::size_t filler = target >= unit.size() + kFillerOverhead ? target - unit.size() : 0;
    // The body only grows, and its bytes are all the same, so a shorter filler uses the beginning
    // of it. Testing filler > 0 first keeps the subtraction from wrapping.
    if (filler > 0 && _fillerBody.size() < filler - kFillerOverhead) {
        _fillerBody.resize(filler - kFillerOverhead, 0xFF);
    }

    const PlayPosition position = item.position();
    // The section's id fills the upper half and the frame's number, counted from 1, the lower:
    // frame index 0 of section 3 gives 0x300000001.
    const std::uint64_t id = static_cast<std::uint64_t>(section.id) << 32 | (item.index + 1);
    _area.clear(ExtensionArea::Order::kLittle);
    _area.addText(kItemTitle, cameraTitle(section.camera));
    // The half-height switch brings the slice table with it, even when the HiSi switch is off.
    const bool sliceTable = switches.hisiCodec || switches.halfHeight;
    _area.add(kItemCodecInfo, switches.halfHeight ? codecInfo("HiSi", "3510", "h264", "base", "1.00")
                                                  : videoCodecInfo(switches.hisiCodec));
    if (switches.gps) {
        _area.addText(kItemGps, trackSentence(item.time));
    }
    // A slice-table recorder sends each unit behind a 4-byte start code, whatever the stream has.
    _table.clear();
    _units.clear();
    std::span<const std::uint8_t> coded = unit;
    if (sliceTable) {
        // coded points into _units from here on, so _units must not change until the packet is
        // written.
        _sizes.clear();
        appendWithFourByteStartCodes(unit, _units, _sizes);
        appendSliceTable(_table, _sizes);
        coded = _units;
    }
    const std::uint64_t micros = monotonicMicros();
    // Three words: the lower half of the frame's id, then the clock's upper and lower halves.
    _area.addWords(kItemSendTime, {static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(micros >> 32),
                                   static_cast<std::uint32_t>(micros)});

    FrameHeader header;
    header.kind = 0;
    // As a recorder plays its own disk back: each frame carries its index in its group (0 at
    // the key frame) and the group's number, which a storage-format backup needs to index
    // every frame of a group, not only its key frame.
    const std::uint32_t groupStart = key ? item.index : section.keyAtOrBefore(item.index);
    // Frames before a section's first key frame depend on one that was never sent: never 0.
    const std::uint32_t inGroup = item.index - groupStart + (key || section.isKey(groupStart) ? 0 : 1);
    // With the key frame at index 30, frame 33 gets type 3 and auxiliary 31. Clamping keeps a very
    // long group at 0xFFFF, where a plain cast would wrap to 0 and mark a key frame.
    header.frameType = static_cast<std::uint16_t>(std::min<std::uint32_t>(inGroup, 0xFFFF));
    header.auxiliary = groupStart + 1;
    header.channelMask = 1u << section.camera;
    // The extension area is not part of this length; it has its own field below.
    header.dataLength = static_cast<std::uint32_t>(_table.size() + coded.size() + filler);
    if (switches.overlongFrame && !_session.overlongApplied) {
        // Only the announced length grows, not the data. When the same frame was also made a big
        // one, its record names both switches.
        _session.overlongApplied = true;
        header.dataLength += kOverlongExcess;
        fault = fault.empty() ? "play-overlong-frame" : "play-big-key-frame,play-overlong-frame";
    }
    header.id = static_cast<std::int64_t>(id);
    header.dateTime = packetDateTime(item.time);
    if (section.stream) {
        header.width = static_cast<std::uint16_t>(section.stream->info().width);
        // The half-height switch announces twice the height that the stream itself has.
        header.height =
            static_cast<std::uint16_t>(section.stream->info().height * (switches.halfHeight ? 2 : 1));
    }
    // For the timestamp, whole seconds and the rest of the start time are converted apart, as the
    // full microseconds times the timescale could overflow 64 bits. The index is multiplied before
    // it is divided by the frame rate, so rounding does not add up from frame to frame.
    header.timescale = kVideoTimescale;
    // One clock for every camera, as a recorder's: the section's start on the recorder's clock
    // plus the frame's index, so that frames of sections that began at different times
    // interleave in time order and each frame is a whole number of ticks after the last.
    header.timestamp = section.from / kMicrosPerSecond * kVideoTimescale +
                       section.from % kMicrosPerSecond * kVideoTimescale / kMicrosPerSecond +
                       static_cast<std::int64_t>(item.index) * kVideoTimescale / section.fps;
    header.extensionLength = static_cast<std::uint32_t>(_area.bytes().size());

    // Stands in for the filler's three parts when there is none, so that the list of parts keeps
    // its order.
    const std::span<const std::uint8_t> none;
    const bool grown = filler > 0;
    writePlaybackFrame(
        _packet, item.positionFrame, words(position), header,
        {_table, coded, grown ? std::span<const std::uint8_t>(kFillerHead) : none,
         grown ? std::span<const std::uint8_t>(_fillerBody.data(), filler - kFillerOverhead) : none,
         grown ? std::span<const std::uint8_t>(kFillerTail) : none, _area.bytes()});
    // Everything below is recorded only for a frame that went out.
    if (!_link.sendMedia(_packet)) {
        return false;
    }
    if (item.positionFrame) {
        // The place from which the next step goes on. Lead-in frames do not move it, since they
        // are not the frames that were asked for.
        _session.lastFrame = StepStart{item.time, section.camera};
    }
    _state.frameSent(
        _job.streamIndex,
        {item.positionFrame, key, static_cast<std::int64_t>(unit.size() + filler), position, item.time});
    if (!fault.empty()) {
        _state.updateStream(_job.streamIndex, [&](PlaybackStreamRecord& r) { r.faults.emplace_back(fault); });
    }
    return true;
}

bool PlaybackStreamer::sendTextIn(const PlayItem& item) {
    const TextInItem& text = *item.textIn;
    TextInFrameRecord record;
    record.position = words(item.textInPosition);
    record.mask = text.mask;
    record.id = text.mediaId;
    record.dateTime = packetDateTime(text.time);
    record.auxiliary = text.auxiliary;
    record.sequence = text.sequence;
    record.source = text.source;
    record.text = text.text;
    record.flags = text.flags;
    // The switch has three states: unset leaves the flags as recorded, true sends them always (0
    // when the item has none), and false leaves them out.
    if (_job.switches.textInFlags) {
        record.flags =
            *_job.switches.textInFlags ? std::optional<std::uint32_t>(text.flags.value_or(0)) : std::nullopt;
    }
    writeTextInFrame(_packet, record);
    const std::string note = "text-in " + std::to_string(text.mediaId) + " at " + timeText(text.time) +
                             (record.flags ? " flags " + std::to_string(*record.flags) : " without flags");
    if (!_link.send(_packet, note)) {
        return false;
    }
    // The lambda runs only after a successful send, so the count matches what went out.
    _state.updateStream(_job.streamIndex, [](PlaybackStreamRecord& r) { ++r.textInFrames; });
    return true;
}

// Settles how the stream ended, writes that into its record and sends the stop notice if one is
// due. Reason 0 stands for no notice: after a stall, a reset, a lost link or an abandoned stream.
void PlaybackStreamer::finish(Ending ending, std::int64_t framesSeen) {
    std::uint32_t reason = 0;
    {
        std::lock_guard lock(_mutex);
        // Cleared under the same lock under which the reason is read, so a pause is either counted
        // here or told that nothing runs.
        _running = false;
        if (ending == Ending::kItemsDone || ending == Ending::kStopped) {
            // A pause or the next request that came before this point wins over the end of data.
            reason = _stopReason.load();
            if (reason == 0) {
                // A stream without a single frame is reported as not found, whatever end the
                // request had in mind; a step that finds nothing gives 2 and not 4.
                reason = framesSeen == 0 ? kStopNotFound : _job.endReason;
            }
        }
        if (_abandoned) {
            reason = 0;
        }
    }
    // The record is finished before the connection is reset, so that a client that notices the
    // reset finds it complete.
    if (ending == Ending::kReset) {
        _state.updateStream(
            _job.streamIndex,
            [](PlaybackStreamRecord& r) {
                r.running = false;
                r.reset = true;
            },
            true);
        _link.reset();
        return;
    }
    // These endings are silent; only a stall is marked as such in the record.
    if (reason == 0) {
        _state.updateStream(
            _job.streamIndex,
            [&](PlaybackStreamRecord& r) {
                r.running = false;
                r.stalled = ending == Ending::kStalled;
            },
            true);
        return;
    }
    // Recorded before it goes out, so that a client that has read the 519 finds it.
    _state.updateStream(
        _job.streamIndex,
        [&](PlaybackStreamRecord& r) {
            r.running = false;
            r.stopReason = reason;
        },
        true);
    // Only a stream that ran out of items waits here, not one that was stopped. _running is
    // already false, so a pause during the delay is not answered, and only abandon cuts the wait
    // short.
    if (ending == Ending::kItemsDone && _job.stopDelayMs > 0) {
        std::unique_lock lock(_mutex);
        _wake.wait_for(lock, std::chrono::milliseconds(_job.stopDelayMs),
                       [this] { return _abandoned.load(); });
    }
    writePlayStopped(_packet, reason);
    // When the notice could not be sent, the reason recorded above is taken back, so that the
    // record does not claim a 519 that never left.
    if (!_link.send(_packet, "stop reason " + std::to_string(reason) + " (stream " +
                                 std::to_string(_job.streamIndex) + ")")) {
        _state.updateStream(
            _job.streamIndex, [](PlaybackStreamRecord& r) { r.stopReason.reset(); }, true);
    }
}

// ---- PlaybackService ----

PlaybackService::PlaybackService(PlaybackContext context)
    : _context(std::move(context)),
      _storage(&_context.recordings->storages.front()),
      _intervalFrom(kEarliest),
      _intervalTo(kLatest) {}

PlaybackService::~PlaybackService() {
    closing();
}

// The streamer holds references to the link and the session, so it must be gone before either is.
// May be called again, as the destructor does: _streamer is null by then.
void PlaybackService::closing() {
    if (_streamer) {
        _streamer->abandon();
        _streamer.reset();
    }
}

// Returns false for a type that is not a playback request, which leaves the packet to the caller.
// A request that cannot be read is noted as malformed, and the exception goes on to the caller.
bool PlaybackService::handle(IServiceLink& link, Packet& packet) {
    const std::uint16_t type = packet.type();
    PlaybackRequestRecord record;
    record.connection = link.connectionId();
    record.type = type;
    record.time = Clock::now();
    record.payload = payloadOf(packet);
    // Logged before it is carried out, so that a client that has its answer finds the request in
    // the log. The returned index serves to add the note later.
    const std::size_t logged = _context.state->logRequest(std::move(record));
    // Taken once per request, so that one answer is built from one set of switches.
    const Scenario scenario = _context.scenario();
    std::string note;
    try {
        switch (type) {
            case kTypeRecordingCalendar:
                note = recordingCalendar(link, packet, scenario);
                break;
            case kTypeEventCalendar:
                note = eventCalendar(link, packet, scenario);
                break;
            case kTypeTimeTable:
                note = timeTable(link, packet, scenario);
                break;
            case kTypeSectionList:
                note = sectionList(link, packet, scenario);
                break;
            case kTypeEventList:
                note = eventList(link, packet, scenario);
                break;
            case kTypeEventListContinue:
                note = eventListContinue(link, packet, scenario);
                break;
            case kTypeTextInList:
                note = textInList(link, packet, scenario);
                break;
            case kTypeTextInListContinue:
                note = textInListContinue(link, packet, scenario);
                break;
            case kTypePlaybackInterval:
                note = playbackInterval(packet);
                break;
            case kTypePlay:
                note = play(link, packet, scenario);
                break;
            case kTypePlayStopped:
                note = pause(packet);
                break;
            case kTypeJumpToPosition:
                note = jumpToPosition(link, packet, scenario);
                break;
            case kTypeJumpToNearPosition:
                note = jumpToNearPosition(link, packet, scenario);
                break;
            case kTypeJumpToMediaId:
                note = jumpToMediaId(link, packet, scenario);
                break;
            case kTypeStorageList:
                note = storageList(link, packet, scenario);
                break;
            case kTypeStorageChange:
                note = storageChange(link, packet, scenario);
                break;
            default:
                _context.state->noteRequest(logged, "not a playback request: ignored");
                return false;
        }
    } catch (const WireException& error) {
        _context.state->noteRequest(logged, std::string("malformed: ") + error.getMessage());
        throw;
    } catch (const ByteBufferException&) {
        _context.state->noteRequest(logged, "malformed: a record runs past the end of its packet");
        throw;
    }
    _context.state->noteRequest(logged, note);
    link.note(note);
    return true;
}

// How many entries more than it holds an answer of this type announces; 0 when the overcount
// switch does not name the type.
std::uint32_t PlaybackService::extra(const Scenario& scenario, std::uint16_t type) const {
    const auto found = scenario.play.overcount.find(type);
    return found == scenario.play.overcount.end() ? 0 : static_cast<std::uint32_t>(found->second);
}

// Takes one date per section, from its start: a section that runs past midnight appears under its
// first day only, and two sections of one day hand the date over twice.
std::string PlaybackService::recordingCalendar(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const RecordingCalendarRequest request = readRecordingCalendarRequest(packet);
    std::vector<PlaybackDate> dates;
    for (const Section& section : _storage->sections) {
        if (dateWithin(section.from, request.from, request.to)) {
            dates.push_back(dateOf(section.from));
        }
    }
    const std::uint32_t more = extra(scenario, kTypeRecordingCalendar);
    writeDates(_out, kTypeRecordingCalendar, dates, more);
    link.send(_out, std::to_string(dates.size()) + " recording dates");
    return "recording calendar " + dateText(request.from) + " to " + dateText(request.to) + ": " +
           std::to_string(dates.size()) + " dates" + (more > 0 ? ", count +" + std::to_string(more) : "");
}

std::string PlaybackService::eventCalendar(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const EventCalendarRequest request = readEventCalendarRequest(packet);
    std::vector<PlaybackDate> dates;
    // One request type serves two calendars; its flag chooses between text-in items and events.
    if (request.textIn) {
        for (const TextInItem& item : _storage->textIns) {
            if (dateWithin(item.time, request.from, request.to)) {
                dates.push_back(dateOf(item.time));
            }
        }
    } else {
        for (const RecordedEvent& event : _storage->events) {
            if (dateWithin(event.time, request.from, request.to)) {
                dates.push_back(dateOf(event.time));
            }
        }
    }
    const std::uint32_t more = extra(scenario, kTypeEventCalendar);
    writeDates(_out, kTypeEventCalendar, dates, more);
    link.send(_out, std::to_string(dates.size()) + (request.textIn ? " text-in dates" : " event dates"));
    return std::string(request.textIn ? "text-in" : "event") + " calendar " + dateText(request.from) +
           " to " + dateText(request.to) + ": " + std::to_string(dates.size()) + " dates" +
           (more > 0 ? ", count +" + std::to_string(more) : "");
}

std::string PlaybackService::timeTable(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const IntervalMaskRequest request = readTimeTableRequest(packet);
    const MicroTime from = lowerEnd(request.from);
    const MicroTime to = upperEnd(request.to);
    std::vector<TimeSliceRecord> slices;
    for (const Section& section : _storage->sections) {
        // A section counts when it overlaps the interval. One that starts exactly at the end is
        // listed, one that ends exactly at the start is not: for 10:00 to 11:00, a section from
        // 9:00 to 10:00 stays out.
        if ((request.mask & (1u << section.camera)) != 0 && section.from <= to && section.to > from) {
            slices.push_back({section.id, playbackDateTime(section.from), playbackDateTime(section.to),
                              1u << section.camera});
        }
    }
    const std::uint32_t more = extra(scenario, kTypeTimeTable);
    writeTimeTable(_out, slices, more);
    link.send(_out, std::to_string(slices.size()) + " time slices");
    return "time table " + dateTimeText(request.from) + " to " + dateTimeText(request.to) + " cameras " +
           hexMask(request.mask) + ": " + std::to_string(slices.size()) + " slices" +
           (more > 0 ? ", count +" + std::to_string(more) : "");
}

std::string PlaybackService::sectionList(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const IntervalMaskRequest request = readSectionListRequest(packet);
    const MicroTime from = lowerEnd(request.from);
    const MicroTime to = upperEnd(request.to);
    std::vector<std::uint32_t> sections;
    for (const Section& section : _storage->sections) {
        // The same test as in timeTable, so both answers name the same sections for the same
        // request.
        if ((request.mask & (1u << section.camera)) != 0 && section.from <= to && section.to > from) {
            sections.push_back(section.id);
        }
    }
    const std::uint32_t more = extra(scenario, kTypeSectionList);
    writeSectionList(_out, request, sections, more);
    link.send(_out, std::to_string(sections.size()) + " sections");
    return "section list cameras " + hexMask(request.mask) + " " + dateTimeText(request.from) + " to " +
           dateTimeText(request.to) + ": " + std::to_string(sections.size()) + " sections" +
           (more > 0 ? ", count +" + std::to_string(more) : "");
}

std::string PlaybackService::eventList(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const EventListRequestRecord request = readEventListRequest(packet);
    const MicroTime from = lowerEnd(request.from);
    const MicroTime to = upperEnd(request.to);
    // A new query replaces the matches of the one before; continue requests page through what is
    // collected here and do not filter again.
    _eventMatches.clear();
    for (const RecordedEvent& event : _storage->events) {
        if (event.time >= from && event.time <= to && (event.type & request.eventMask) != 0 &&
            (event.mask & request.channelMask) != 0) {
            _eventMatches.push_back(&event);
        }
    }
    // Latest first, the order that PagingWindow expects; events of equal time keep the storage's
    // order.
    std::stable_sort(_eventMatches.begin(), _eventMatches.end(),
                     [](const RecordedEvent* a, const RecordedEvent* b) { return a->time > b->time; });
    // Must come before forward below, which would otherwise page over the number of matches of the
    // last query.
    _eventWindow.reset(_eventMatches.size());
    return "event list " + dateTimeText(request.from) + " to " + dateTimeText(request.to) + " cameras " +
           hexMask(request.channelMask) + " types " + hexMask(request.eventMask) + " max " +
           std::to_string(request.maxItemCount) + ": " + std::to_string(_eventMatches.size()) + " matches, " +
           sendEventPage(link, _eventWindow.forward(request.maxItemCount), scenario);
}

std::string PlaybackService::eventListContinue(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const ContinueRequest request = readContinueRequest(packet, kTypeEventListContinue);
    // Without a list request before it, the window holds no matches and the answer is an empty
    // page.
    const PagingWindow::Page page = request.forward ? _eventWindow.forward(request.maxItemCount)
                                                    : _eventWindow.backward(request.maxItemCount);
    return std::string("event list ") + (request.forward ? "forward" : "backward") + " max " +
           std::to_string(request.maxItemCount) + ": " + sendEventPage(link, page, scenario);
}

std::string PlaybackService::sendEventPage(IServiceLink& link, const PagingWindow::Page& page,
                                           const Scenario& scenario) {
    std::vector<EventItemRecord> items;
    for (std::size_t i = page.first; i < page.first + page.count; ++i) {
        const RecordedEvent& event = *_eventMatches[i];
        // The position is where the event's own cameras stand at its time, so a client can jump
        // there.
        items.push_back({event.type, event.id, event.mask, playbackDateTime(event.time), event.itemId,
                         words(_storage->positionAt(event.mask, event.time))});
    }
    // Looked up under the list's type for continued pages as well, so one switch covers both.
    const std::uint32_t more = extra(scenario, kTypeEventList);
    writeEventList(_out, page.hasPrevious, page.hasNext, items, more);
    link.send(_out, std::to_string(items.size()) + " events");
    return pageText(page) + (more > 0 ? ", count +" + std::to_string(more) : "");
}

std::string PlaybackService::textInList(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const TextInListRequestRecord request = readTextInListRequest(packet);
    const MicroTime from = lowerEnd(request.from);
    const MicroTime to = upperEnd(request.to);
    _textInMatches.clear();
    for (const TextInItem& item : _storage->textIns) {
        // Both ends are included, as with events.
        if (item.time < from || item.time > to) {
            continue;
        }
        // No search text lists every item; otherwise any text found in the item's is a match.
        const bool matches =
            request.texts.empty() ||
            std::any_of(request.texts.begin(), request.texts.end(), [&](const std::string& word) {
                return containsText(item.text, word, request.caseSensitive);
            });
        if (matches) {
            _textInMatches.push_back(&item);
        }
    }
    std::stable_sort(_textInMatches.begin(), _textInMatches.end(),
                     [](const TextInItem* a, const TextInItem* b) { return a->time > b->time; });
    // Text-in items have a window of their own, so paging through them does not move the event
    // list.
    _textInWindow.reset(_textInMatches.size());
    std::string texts;
    for (const std::string& word : request.texts) {
        texts += texts.empty() ? "'" : ", '";
        // The text comes from the client, so it is made printable before it goes into a note.
        texts += printable(word) + "'";
    }
    return "text-in list " + dateTimeText(request.from) + " to " + dateTimeText(request.to) + " texts " +
           (texts.empty() ? "none" : texts) + (request.caseSensitive ? " match case" : " any case") +
           " max " + std::to_string(request.maxItemCount) + ": " + std::to_string(_textInMatches.size()) +
           " matches, " + sendTextInPage(link, _textInWindow.forward(request.maxItemCount), scenario);
}

std::string PlaybackService::textInListContinue(IServiceLink& link, Packet& packet,
                                                const Scenario& scenario) {
    const ContinueRequest request = readContinueRequest(packet, kTypeTextInListContinue);
    // Moves only the window; the matches stay as the last text-in list request left them.
    const PagingWindow::Page page = request.forward ? _textInWindow.forward(request.maxItemCount)
                                                    : _textInWindow.backward(request.maxItemCount);
    return std::string("text-in list ") + (request.forward ? "forward" : "backward") + " max " +
           std::to_string(request.maxItemCount) + ": " + sendTextInPage(link, page, scenario);
}

std::string PlaybackService::sendTextInPage(IServiceLink& link, const PagingWindow::Page& page,
                                            const Scenario& scenario) {
    std::vector<TextInItemRecord> items;
    for (std::size_t i = page.first; i < page.first + page.count; ++i) {
        const TextInItem& item = *_textInMatches[i];
        items.push_back({item.mediaId, item.source, playbackDateTime(item.time), item.auxiliary,
                         item.sequence, item.mask, item.text});
    }
    // As with events, the list's own type decides for its continued pages too.
    const std::uint32_t more = extra(scenario, kTypeTextInList);
    // The word the client skips carries the number of matches of the query.
    writeTextInList(_out, page.hasPrevious, page.hasNext, static_cast<std::uint32_t>(_textInMatches.size()),
                    items, more);
    link.send(_out, std::to_string(items.size()) + " text-in items");
    return pageText(page) + (more > 0 ? ", count +" + std::to_string(more) : "");
}

// Nothing is sent back. The interval is kept and narrows later plays of type 1, but not steps or
// jumps; an end without a valid date-time is open again.
std::string PlaybackService::playbackInterval(Packet& packet) {
    const IntervalRequest request = readPlaybackIntervalRequest(packet);
    _intervalFrom = lowerEnd(request.from);
    _intervalTo = upperEnd(request.to);
    return "playback interval " + dateTimeText(request.from) + " to " + dateTimeText(request.to);
}

std::string PlaybackService::startStream(IServiceLink& link, std::uint16_t requestType,
                                         std::uint32_t playType, std::uint32_t mask, std::uint32_t direction,
                                         std::unique_ptr<PlayItemSource> items, std::uint32_t endReason,
                                         double rate, const Scenario& scenario) {
    // The callers have already ended the old stream, since they read or change the session; here
    // it makes sure that no two streams ever run at once.
    endStream();
    PlaybackStreamRecord record;
    record.connection = link.connectionId();
    record.requestType = requestType;
    record.playType = playType;
    // The caller must have set _requestNote for this request, or the record would carry the text
    // of an earlier one.
    record.request = _requestNote;
    record.storage = _storage->name;
    record.mask = mask;
    record.direction = direction;
    StreamJob job;
    job.items = std::move(items);
    job.rate = rate;
    job.endReason = endReason;
    job.switches = scenario.play;
    // A switch set for this recorder replaces the service's option, here and for the stop delay.
    job.frameBytes = scenario.play.frameBytes.value_or(_context.options->frameBytes);
    job.stopDelayMs = scenario.play.stopDelayMs.value_or(_context.options->stopDelayMs);
    // The record must exist before the thread starts, because the streamer reports its progress
    // under this index.
    job.streamIndex = _context.state->beginStream(std::move(record));
    // Kept aside because job is moved from in the next step.
    const int index = job.streamIndex;
    _streamer = std::make_unique<PlaybackStreamer>(std::move(job), link, *_context.state, _session);
    _streamer->start();
    return "stream " + std::to_string(index);
}

void PlaybackService::endStream() {
    if (_streamer) {
        // Waits until the old stream's thread is done, so it can take as long as that stream's
        // stop notice.
        _streamer->supersede();
        _streamer.reset();
    }
}

std::string PlaybackService::play(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const PlayRequestRecord request = readPlayRequest(packet);
    // Before anything of the session is read: the stream before this one uses it until it ends.
    endStream();
    // Remembered for a later jump to a position, whose short form names no cameras.
    _sessionMask = request.mask;
    // Only 2 plays backward; every other value counts as forward.
    const bool backward = request.direction == 2;
    _requestNote = "play type " + std::to_string(request.type) + " " + dateTimeText(request.from) + " to " +
                   dateTimeText(request.to) + " cameras " + hexMask(request.mask) + " direction " +
                   std::to_string(request.direction) + " argument " + std::to_string(request.argument) +
                   " option " + std::to_string(request.option);
    const MicroTime from = lowerEnd(request.from);
    const MicroTime to = upperEnd(request.to);
    std::string started;
    switch (request.type) {
        case 1: {
            // The play is cut to the interval set before. When the two do not overlap, the start
            // lies behind the end, the cursor finds nothing and the client gets reason 2.
            const MicroTime playFrom = std::max(from, _intervalFrom);
            const MicroTime playTo = std::min(to, _intervalTo);
            const double pace = scenario.play.pace.value_or(_context.options->pace);
            // An argument of 0 counts as normal speed. Argument 4 at pace 0.5 gives a rate of 2;
            // pace 0 stays 0, and the stream is not held back.
            const double speed = request.argument == 0 ? 1.0 : static_cast<double>(request.argument);
            started =
                startStream(link, kTypePlay, request.type, request.mask, request.direction,
                            std::make_unique<PlayCursor>(*_storage, request.mask, playFrom, playTo, backward),
                            kStopEndOfData, pace * speed, scenario);
            break;
        }
        case 2:
            // Starts from the last frame sent in this session, which is final because the stream
            // before has been joined. Rate 0 sends the result at once.
            started = startStream(link, kTypePlay, request.type, request.mask, request.direction,
                                  std::make_unique<PlayItemList>(stepItems(*_storage, request.mask, backward,
                                                                           _session.lastFrame, from, to)),
                                  kStopStep, 0, scenario);
            break;
        case 3: {
            // A jump to a section: to the interval's start when the section holds it, else to the
            // section's start.
            const Section* section = _storage->section(request.argument);
            std::optional<MicroTime> target;
            if (section != nullptr) {
                target = section->holds(from) ? from : section->from;
            }
            // A request without cameras gets the section's own one. When the section is unknown,
            // the mask stays as it is and the jump finds nothing.
            const std::uint32_t mask =
                request.mask != 0 || section == nullptr ? request.mask : 1u << section->camera;
            // jump starts the stream itself, so this case returns without the common ending below.
            return _requestNote + ": " + jump(link, kTypePlay, mask, target, scenario);
        }
        default:
            // An unknown kind plays nothing: it is answered as a stream that found nothing.
            started = startStream(link, kTypePlay, request.type, request.mask, request.direction,
                                  std::make_unique<PlayItemList>(std::vector<PlayItem>{}), kStopNotFound, 0,
                                  scenario);
            break;
    }
    return _requestNote + ": " + started;
}

std::string PlaybackService::jump(IServiceLink& link, std::uint16_t requestType, std::uint32_t mask,
                                  std::optional<MicroTime> time, const Scenario& scenario) {
    std::vector<PlayItem> items;
    // Without a time the list stays empty, but a stream is started all the same: it is what sends
    // the client its stop notice with reason 2.
    if (time) {
        items = jumpItems(*_storage, mask, *time);
    }
    const std::string where = time ? "to " + timeText(*time) + " cameras " + hexMask(mask) : "nothing found";
    return where + ", " +
           startStream(link, requestType, 3, mask, 1, std::make_unique<PlayItemList>(std::move(items)),
                       kStopStep, 0, scenario);
}

std::string PlaybackService::pause(Packet& packet) {
    const PositionWords position = readPauseRequest(packet);
    const std::string text = "pause " + positionText(position);
    // The position in the request goes into the note only; whatever stream runs is stopped. The
    // stop notice comes from the stream's thread, not from here.
    if (_streamer && _streamer->pause()) {
        return text + ": stops the running stream";
    }
    // An answer here would reach the client as the stop of the request it sends next.
    return text + ": nothing runs, not answered";
}

std::string PlaybackService::jumpToPosition(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const JumpToPositionRequest request = readJumpToPositionRequest(packet);
    endStream();
    // The request has two forms, and only the one with a mask changes the session's cameras.
    if (request.mask) {
        _sessionMask = *request.mask;
    }
    const Section* section = _storage->section(request.position.first);
    std::optional<MicroTime> target;
    // Frames are counted from 1 in a position, so 0 and anything above frameCount name none and
    // leave target empty.
    std::uint32_t mask = request.mask.value_or(0);
    if (section != nullptr && request.position.second >= 1 &&
        request.position.second <= section->frameCount()) {
        target = section->frameTime(request.position.second - 1);
        // With session cameras 0x3 and a position on camera 4, the jump plays 0x13, so the camera
        // jumped to is always among them.
        const std::uint32_t own = 1u << section->camera;
        // The position form carries no mask: the session's cameras and the position's own.
        mask = request.mask ? (mask != 0 ? mask : own) : _sessionMask | own;
    }
    _requestNote = (request.mask ? "jump to event " + positionText(request.position) + " cameras " +
                                       hexMask(*request.mask)
                                 : "jump to position " + positionText(request.position)) +
                   " time " + std::to_string(request.time);
    return _requestNote + ": " + jump(link, kTypeJumpToPosition, mask, target, scenario);
}

std::string PlaybackService::jumpToNearPosition(IServiceLink& link, Packet& packet,
                                                const Scenario& scenario) {
    const NearPositionRequest request = readNearPositionRequest(packet);
    endStream();
    _sessionMask = request.mask;
    std::optional<MicroTime> target;
    // A valid time wins over the position, which is only looked up when the time names no moment.
    if (request.time.valid()) {
        target = lowerEnd(request.time);
    } else if (const Section* section = _storage->section(request.position.first);
               section != nullptr && request.position.second >= 1 &&
               request.position.second <= section->frameCount()) {
        target = section->frameTime(request.position.second - 1);
    }
    _requestNote = "jump near position " + positionText(request.position) + " time " +
                   dateTimeText(request.time) + " value " + std::to_string(request.value) + " cameras " +
                   hexMask(request.mask);
    return _requestNote + ": " + jump(link, kTypeJumpToNearPosition, request.mask, target, scenario);
}

std::string PlaybackService::jumpToMediaId(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const MediaIdRequest request = readMediaIdRequest(packet);
    endStream();
    _sessionMask = request.mask;
    std::optional<MicroTime> target;
    std::uint32_t mask = request.mask;
    for (const TextInItem& item : _storage->textIns) {
        // Both id and source must match, and the first such item in the storage's order is taken.
        if (item.mediaId == request.mediaId && item.source == request.source) {
            target = item.time;
            // Without cameras in the request, those of the item found are played; the session
            // keeps the mask as it was sent.
            mask = mask != 0 ? mask : item.mask;
            break;
        }
    }
    _requestNote = "jump to media id " + std::to_string(request.mediaId) + " source " +
                   std::to_string(request.source) + " cameras " + hexMask(request.mask);
    return _requestNote + ": " + jump(link, kTypeJumpToMediaId, mask, target, scenario);
}

bool PlaybackService::listsStorages(const Scenario& scenario) {
    const std::string version = scenario.versionText.value_or(std::string(kProductFirmware));
    unsigned major = 0;
    unsigned minor = 0;
    const char* end = version.data() + version.size();
    const auto [afterMajor, majorError] = std::from_chars(version.data(), end, major);
    if (majorError != std::errc()) {
        return false;
    }
    if (major != 1) {
        return major > 1;
    }
    // A bare 1 without a minor part counts as earlier than 1.2.
    if (afterMajor == end || *afterMajor != '.') {
        return false;
    }
    const auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, end, minor);
    return minorError == std::errc() && minor >= 2;
}

std::string PlaybackService::storageList(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const bool flag = readStorageListRequest(packet);
    const std::string text = std::string("storage list (") + (flag ? "true" : "false") + ")";
    if (!listsStorages(scenario)) {
        // Only a recorder of version 1.2 or later is asked; type 9 goes from clients only.
        return text + ": not expected below version 1.2, not answered";
    }
    std::vector<StorageRecord> storages;
    // The overlong name (the letters A to Z repeated up to 300 characters) comes as an extra entry
    // before the real storages, so a client must get past it to read them.
    if (scenario.play.longStorageName) {
        std::string name;
        for (int i = 0; i < kLongStorageName; ++i) {
            name += static_cast<char>('A' + i % 26);
        }
        storages.push_back({kUnknownStorageType, name});
    }
    for (const Storage& storage : _context.recordings->storages) {
        storages.push_back({storage.type, storage.name});
    }
    const std::uint32_t more = extra(scenario, kTypeStorageList);
    writeStorageList(_out, false, storages, more);
    link.send(_out, std::to_string(storages.size()) + " storages");
    return text + ": " + std::to_string(storages.size()) + " storages" +
           (more > 0 ? ", count +" + std::to_string(more) : "");
}

std::string PlaybackService::storageChange(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const std::string name = readStorageChangeRequest(packet);
    const std::string text = "storage change '" + printable(name) + "'";
    if (scenario.productCode.value_or(0) == kProductWithoutStorages) {
        return text + ": not expected by product 204, not answered";
    }
    std::string done;
    if (const Storage* found = _context.recordings->find(name)) {
        // A running stream is not ended: its items go on pointing into the storage it was started
        // with, and only later requests use the new one.
        _storage = found;
        done = "chosen";
    } else {
        done = "unknown, " + _storage->name + " kept";
    }
    // The same answer goes out whether the name was found or not; only the notes tell which
    // storage is in use.
    writeStorageChanged(_out);
    link.send(_out, "storage " + _storage->name);
    return text + ": " + done;
}

}  // namespace recsim
