#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "network/protocol/CommonRecords.h"
#include "network/protocol/playback/PlaybackRecords.h"
#include "storage/EventElement.h"
#include "storage/EventTrack.h"
#include "storage/TextInElement.h"
#include "storage/playback/PlaybackMessage.h"

// The translations between the control's playback records and the storage engine's that the
// local playback client applies, apart from the client so that each can be checked alone.
namespace network {

// What a local path names, by its text alone.
enum class LocalPathKind { kRawDisk, kGroupFile, kContainer };
// "\\.\PHYSICALDRIVE" anywhere: a raw disk; else ".strgx" anywhere (also backup.strgx.old): a
// storage-group file; else a container file.
LocalPathKind classifyLocalPath(std::string_view path);

// The player's request for a play request: type 1 play (the argument is the speed), 2 step,
// 3 time (the argument is the section, with the interval), anything else a pause.
storage::PlaybackMessage playbackMessageOf(const PlayRequest& request);

// The control's stop code for a player's reason at the end of a request of that code.
int stopCodeOf(std::uint32_t reason, std::int32_t messageCode);

// Control event flags (Motion 1, Sensor 2, VideoLoss 4, TextIn 8, Panic 16, GravitySensor 32)
// to the storage's event-type mask (bit n: stored type n), and a stored type to its flag (0 for
// a type outside 1 to 6).
std::uint32_t storageEventMask(std::uint32_t flags);
std::uint8_t eventFlagOf(std::uint32_t storedType);

EventListItem eventListItemOf(const storage::EventElement& element);
// The item takes its source word from stored offset 52 and its auxiliary word from offset 4,
// as the text-in frame names them: the source then carries the section a jump hands back.
TextInListItem textInListItemOf(const storage::TextInElement& element);

// The system information of a storage: fixed counts, each overridden by the exact key of the
// recorder description ("VideoInNum", "AudioInNum", "AudioOutNum", "SensorNum", "AlarmNum"),
// read as a decimal number kept in 8 bits.
RemoteSystemInfo localSystemInfo(const std::map<std::string, std::string>& description);

// The event search of the local client and the page state around it: the query, the first and
// last events of the current page and the mark of the first page. Used on the UI thread only.
class LocalEventQuery {
public:
    // A new search: the storage query to run from the group's current section.
    const storage::EventQuery& begin(const EventListRequest& request);
    // The query of a continuation, and in sectionId the section to start from: forward goes
    // on from the first event of the page, backward from the last.
    const storage::EventQuery& resume(bool forward, std::uint32_t& sectionId);
    // Takes the storage's answer to begin (first) or resume and builds the page posted for it.
    EventList firstPage(const std::vector<storage::EventElement>& results);
    EventList nextPage(const std::vector<storage::EventElement>& results, std::uint32_t count, bool forward);

    const storage::EventQuery& query() const { return _query; }

private:
    struct Edge {
        storage::EventElement element;
        std::uint64_t id = 0;
        std::uint32_t section = 0;
    };
    static Edge edgeOf(const storage::EventElement& element);
    EventList page(const std::vector<storage::EventElement>& results, std::uint32_t count, bool continuation,
                   bool forward) const;

    storage::EventQuery _query;
    Edge _first;
    Edge _last;
    std::uint32_t _markSection = 0;
    std::uint64_t _markId = 0;
};

// The matches of the last text-in search, latest first, and the window over them that pages
// forward and backward without asking the storage again.
class TextInPager {
public:
    // Keeps the matches sorted by date-time, latest first; equal times keep their order.
    void reset(std::vector<storage::TextInElement> matches);
    TextInList page(std::uint32_t count, bool forward);
    std::size_t size() const { return _matches.size(); }

private:
    std::vector<storage::TextInElement> _matches;
    std::size_t _windowStart = 0;
    std::size_t _next = 0;
};

}  // namespace network
