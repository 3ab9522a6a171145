// One page of each kind an open reads made unreadable (every read of it fails with EIO, as a bad
// sector does, until written) in a recorder disk, one with a bad-page register, and a container
// that a real recording filled: the first, a middle and the last page of every track (the
// free-page ring, the journal and the log among them). The look-only open plays every frame
// whose record, entry and group lie on readable pages, each payload the one recorded, and writes
// nothing; the repairing open opens and names the page in its log; what it leaves plays those
// frames again. What a kind costs beyond its own bytes:
// - a timeline page: the frames it indexed, and the later frames of groups it began (they are
//   on readable pages, but nothing names them any more, and no open reads the middle of the
//   media chain to index them again);
// - a media page: the later frames of groups whose key frame it held;
// - a disk's middle timeline page: a look-only play ends at it (see below);
// - a disk's middle media page: its repair does not read it, so the play meets it and counts it.
// Kinds the workloads do not hold (a recorder description, a pre-event track, event and text-in
// tracks of several pages) are the builder images' in RecoveryReadErrorTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/MediaElement.h"
#include "storage/TimelineElement.h"
#include "storage/pager/StorageFormat.h"
#include "storage/playback/ResultSet.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/CopyOnWriteIo.h"
#include "tools/strgio/CrashWorkload.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgworkload/Manifest.h"

namespace storage::testing {
namespace unreadable_kinds {

using Image = std::vector<std::uint8_t>;

// What a forward walk of the timeline read: the frames whose payload is the one recorded, those
// that read back other bytes (never allowed), the media pages the result set found unreadable,
// and the error that ended the walk, if one did.
struct Played {
    std::set<std::uint64_t> good;
    std::vector<std::uint64_t> wrong;
    std::vector<std::uint32_t> unreadable;
    std::string endedBy;
};

Played playForward(Storage& storage, const std::map<std::uint64_t, std::uint64_t>& hashOf) {
    Played played;
    std::unique_ptr<ResultSet> set = storage.createResultSet();
    TimelineElement element;
    PagePosition position;
    MediaElement media;
    const std::uint8_t* pieces[2] = {};
    std::uint32_t lengths[2] = {};
    try {
        if (!set->open(storage, false) || !set->currentElement(element, position)) {
            return played;
        }
        for (int steps = 0; steps < 1000000; ++steps) {
            if ((element.kind() == 0 || element.kind() == 1) &&
                set->readMedia(element, media, pieces, lengths)) {
                std::vector<std::uint8_t> payload(pieces[0], pieces[0] + lengths[0]);
                if (pieces[1] != nullptr) {
                    payload.insert(payload.end(), pieces[1], pieces[1] + lengths[1]);
                }
                payload.resize(std::min<std::size_t>(payload.size(), media.dataLength()));
                const auto found = hashOf.find(element.id());
                if (found != hashOf.end() && found->second == strgworkload::payloadHash(payload)) {
                    played.good.insert(element.id());
                } else {
                    played.wrong.push_back(element.id());
                }
            }
            std::uint32_t stop = 0;
            if (!set->next(foundation::BitMask32(0), element, position, stop)) {
                break;
            }
        }
    } catch (const foundation::Exception& error) {
        foundation::FormatableString text;
        error.toString(text);
        played.endedBy = text.str();
    }
    played.unreadable = set->unreadablePages();
    set->close();
    return played;
}

// Where the timeline's text-in entries (kind 3) say their lines lie, by ID, as far as the
// timeline reads.
std::map<std::uint64_t, PagePosition> textInEntries(Storage& storage) {
    std::map<std::uint64_t, PagePosition> entries;
    try {
        TrackIterator timeline(storage, PageType::Timeline);
        TimelineElement entry;
        for (timeline.toFirst(); timeline.isValid(); timeline.next()) {
            timeline.read(entry);
            if (entry.kind() == 3) {
                entries[entry.id()] = entry.mediaPosition();
            }
        }
    } catch (const foundation::Exception&) {
        // What was read before the failure stands.
    }
    return entries;
}

// A frame as the intact image indexes it: its entry's page and the media pages its record lies
// on, and the same of the frames before it in its group, without which it cannot be decoded.
struct FrameAt {
    std::set<std::uint32_t> pages;
};

// The recording both kinds of storage hold, and where every frame the intact image plays lies.
class Recording {
public:
    explicit Recording(strgio::CrashWorkloadKind kind) : _workload(kind) {
        ScopedStorageEnvironment scope(_environment);
        for (const strgio::CrashFrameNote& note : _workload.notes().frames) {
            if (note.media) {
                _hashOf[note.id] = note.hash;
            }
        }
        _image = _workload.harness().finalImage();
        _report = strgimage::inspectBytes(_image, name());
        strgio::CopyOnWriteIo medium(_image);
        std::unique_ptr<Storage> storage = _workload.storageOn(medium);
        EXPECT_TRUE(storage->open(name(), StorageAccess::ReadOnly, 0));
        _pageSize = storage->superBlock().pageSize();
        _pageOffset = storage->superBlock().pageOffset(1);
        const Played intact = playForward(*storage, _hashOf);
        EXPECT_TRUE(intact.wrong.empty());
        TrackIterator timeline(*storage, PageType::Timeline);
        TimelineElement entry;
        // Per camera (channel mask) and kind, the pages of its current group so far.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::set<std::uint32_t>> groupPages;
        for (timeline.toFirst(); timeline.isValid(); timeline.next()) {
            timeline.read(entry);
            if (!intact.good.contains(entry.id())) {
                continue;
            }
            FrameAt at;
            at.pages = {timeline.position().page, entry.mediaPosition().page};
            if (entry.mediaPosition().offset + entry.mediaSize() > _pageSize) {
                at.pages.insert(nextInChain(entry.mediaPosition().page));
            }
            std::set<std::uint32_t>& group = groupPages[{entry.channelMask(), entry.kind()}];
            if (entry.frameIndex() == 0) {
                group.clear();
            }
            group.insert(at.pages.begin(), at.pages.end());
            at.pages = group;
            _frames[entry.id()] = at;
        }
        _textIns = textInEntries(*storage);
        storage->close(false);
    }

    strgio::CrashWorkload& workload() { return _workload; }
    const std::map<std::uint64_t, PagePosition>& textIns() const { return _textIns; }
    strgio::PinnedEnvironment& environment() { return _environment; }
    const Image& image() const { return _image; }
    const strgimage::Report& report() const { return _report; }
    const std::map<std::uint64_t, std::uint64_t>& hashOf() const { return _hashOf; }
    std::string name() const { return _workload.isDisk() ? "kinds.img" : "kinds.strg"; }
    std::uint64_t offsetOf(std::uint32_t page) const {
        return _pageOffset + std::uint64_t{page - 1} * _pageSize;
    }
    std::uint32_t pageSize() const { return _pageSize; }

    // The frames the intact image plays whose record and entry, and those of their group's key
    // frame, lie on readable pages.
    std::set<std::uint64_t> framesBeside(std::uint32_t lost) const {
        std::set<std::uint64_t> kept;
        for (const auto& [id, at] : _frames) {
            if (!at.pages.contains(lost)) {
                kept.insert(id);
            }
        }
        return kept;
    }
    std::size_t frameCount() const { return _frames.size(); }

private:
    std::uint32_t nextInChain(std::uint32_t page) const {
        for (const strgimage::ChainReport& chain : _report.chains) {
            for (std::size_t i = 0; i + 1 < chain.pages.size(); ++i) {
                if (chain.pages[i].number == page) {
                    return chain.pages[i + 1].number;
                }
            }
        }
        return 0;
    }

    strgio::PinnedEnvironment _environment;
    strgio::CrashWorkload _workload;
    Image _image;
    strgimage::Report _report;
    std::map<std::uint64_t, std::uint64_t> _hashOf;
    std::map<std::uint64_t, FrameAt> _frames;
    std::map<std::uint64_t, PagePosition> _textIns;
    std::uint32_t _pageSize = 0;
    std::uint64_t _pageOffset = 0;
};

struct LostPage {
    std::string kind;  // the track's code and where the page stands in its chain
    std::uint32_t page = 0;
    std::uint64_t firstItemId = 0;
};

// The first, a middle and the last page of every chain, the free-page ring and the journal.
std::vector<LostPage> pagesOfEveryKind(const strgimage::Report& report) {
    std::vector<LostPage> pages;
    for (const strgimage::ChainReport& chain : report.chains) {
        const std::string code = strgimage::codeText(chain.entry.type);
        const std::size_t count = chain.pages.size();
        std::set<std::size_t> chosen = {0, count / 2, count - 1};
        for (const std::size_t index : chosen) {
            if (index < count) {
                const char* where = index == 0 ? "first" : index + 1 == count ? "last" : "middle";
                pages.push_back(
                    {code + " " + where, chain.pages[index].number, chain.pages[index].header.firstItemId});
            }
        }
    }
    // The ring and the journal stand in the track list too; a listing that lacks them names them.
    const auto listed = [&pages](std::uint32_t page) {
        return std::any_of(pages.begin(), pages.end(),
                           [page](const LostPage& lost) { return lost.page == page; });
    };
    if (report.freeRing && !listed(report.freeRing->page)) {
        pages.push_back({"FREE ring", report.freeRing->page, 0});
    }
    if (report.journal && !listed(report.journal->page)) {
        pages.push_back({"JNAL", report.journal->page, 0});
    }
    return pages;
}

// A medium whose sectors in a range fail every read with EIO until written: a write remaps a
// sector, as a drive does with one it could not read.
class BadSectorIo final : public IoBackend {
public:
    static constexpr std::uint64_t kSector = 512;

    explicit BadSectorIo(IoBackend& target) : _target(target) {}
    void fail(std::uint64_t offset, std::uint64_t length) {
        for (std::uint64_t sector = offset / kSector; sector * kSector < offset + length; ++sector) {
            _bad.insert(sector);
        }
    }
    bool remapped() const { return _remapped; }
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (touchesBad(offset, into.size())) {
            throw foundation::SystemException(EIO);
        }
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        for (std::uint64_t sector = offset / kSector; sector * kSector < offset + from.size(); ++sector) {
            _remapped = _bad.erase(sector) > 0 || _remapped;
        }
        return _target.write(offset, from);
    }
    void sync() override { _target.sync(); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

private:
    bool touchesBad(std::uint64_t offset, std::uint64_t length) const {
        const auto first = _bad.lower_bound(offset / kSector);
        return first != _bad.end() && *first * kSector < offset + length;
    }

    IoBackend& _target;
    std::set<std::uint64_t> _bad;
    bool _remapped = false;
};

// An open of the recorded image whose reads of one page all fail until the open writes it (page
// 0: none).
struct FaultyOpen {
    bool opened = false;
    std::string refusal;
    std::vector<std::string> log;
    Played played;
    std::map<std::uint64_t, PagePosition> textIns;
    Image image;
    bool remapped = false;  // the open wrote the page, which reads again since
    bool needsRepair = false;
};

FaultyOpen openWithLostPage(Recording& recording, const Image& image, std::uint32_t page,
                            StorageAccess access, int mode) {
    ScopedStorageEnvironment scope(recording.environment());
    strgio::CopyOnWriteIo medium(image);
    BadSectorIo faults(medium);
    if (page != 0) {
        faults.fail(recording.offsetOf(page), recording.pageSize());
    }
    TraceLines trace;
    std::unique_ptr<Storage> storage = recording.workload().storageOn(faults);
    FaultyOpen outcome;
    try {
        outcome.opened = storage->open(recording.name(), access, mode);
        outcome.needsRepair = storage->needsRepair();
        if (outcome.opened) {
            outcome.played = playForward(*storage, recording.hashOf());
            outcome.textIns = textInEntries(*storage);
        }
    } catch (const foundation::Exception& error) {
        foundation::FormatableString text;
        error.toString(text);
        outcome.refusal = text.str();
    }
    storage->close(access == StorageAccess::Writable);
    outcome.log = trace.storageLog();
    outcome.remapped = faults.remapped();
    outcome.image = medium.release();
    return outcome;
}

std::string story(const FaultyOpen& open) {
    std::string text = open.refusal;
    for (const std::string& line : open.log) {
        text += "\n" + line;
    }
    return text;
}

bool namesPage(const std::vector<std::string>& log, std::uint32_t page) {
    const std::string number = std::to_string(page);
    return std::any_of(log.begin(), log.end(), [&number](const std::string& line) {
        for (std::size_t at = line.find(number); at != std::string::npos; at = line.find(number, at + 1)) {
            const bool startsWord = at == 0 || !std::isdigit(static_cast<unsigned char>(line[at - 1]));
            const std::size_t end = at + number.size();
            const bool endsWord = end == line.size() || !std::isdigit(static_cast<unsigned char>(line[end]));
            if (startsWord && endsWord) {
                return true;
            }
        }
        return false;
    });
}

std::vector<std::uint64_t> missing(const std::set<std::uint64_t>& expected,
                                   const std::set<std::uint64_t>& got) {
    std::vector<std::uint64_t> lost;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(lost));
    return lost;
}

class UnreadablePageKindsTest : public ::testing::TestWithParam<strgio::CrashWorkloadKind> {};

TEST_P(UnreadablePageKindsTest, EveryKindOfPageCostsAtMostWhatItHolds) {
    Recording recording(GetParam());
    ASSERT_GT(recording.frameCount(), 100u);
    const std::vector<LostPage> pages = pagesOfEveryKind(recording.report());
    std::string kinds;
    for (const LostPage& lost : pages) {
        kinds += (kinds.empty() ? "" : ", ") + lost.kind + " " + std::to_string(lost.page);
    }
    RecordProperty("pages", kinds);
    for (const LostPage& lost : pages) {
        SCOPED_TRACE(lost.kind + ", page " + std::to_string(lost.page));
        const bool disk = recording.workload().isDisk();
        // A disk's repair reads the media chain's ends only (its chain is the disk's size); a
        // container's reads its whole chain and cuts a middle page out like any other.
        const bool metByPlayOnly = lost.kind == "MDEA middle" && disk;
        // A disk's timeline pages are found only through each other's links, and the page after
        // a hole only through the hole's own: a look-only play has no bounded way past it and
        // ends there with a read failure, having played every frame before it. The repair walks
        // the chain back from its end once, cuts the page out, and plays past it.
        const bool lookStopsAtHole = lost.kind == "TIML middle" && disk;
        const std::set<std::uint64_t> expected = recording.framesBeside(lost.page);
        std::set<std::uint64_t> lookExpected = expected;
        if (lookStopsAtHole) {
            std::erase_if(lookExpected, [&lost](std::uint64_t id) { return id >= lost.firstItemId; });
        }
        const FaultyOpen look =
            openWithLostPage(recording, recording.image(), lost.page, StorageAccess::ReadOnly, 0);
        ASSERT_TRUE(look.opened) << story(look);
        EXPECT_EQ(look.played.endedBy.empty(), !lookStopsAtHole) << story(look);
        EXPECT_EQ(look.played.wrong, std::vector<std::uint64_t>{});
        EXPECT_EQ(missing(lookExpected, look.played.good), std::vector<std::uint64_t>{}) << story(look);
        EXPECT_EQ(look.image, recording.image());

        const FaultyOpen repair =
            openWithLostPage(recording, recording.image(), lost.page, StorageAccess::Writable, 2);
        ASSERT_TRUE(repair.opened) << story(repair);
        EXPECT_EQ(namesPage(repair.log, lost.page), !metByPlayOnly) << story(repair);
        EXPECT_EQ(repair.played.endedBy, "") << story(repair);
        EXPECT_EQ(repair.played.wrong, std::vector<std::uint64_t>{});
        EXPECT_EQ(missing(expected, repair.played.good), std::vector<std::uint64_t>{}) << story(repair);
        // A text-in entry the repair keeps names its line where it was, unless the line's page
        // is the one lost.
        for (const auto& [id, position] : repair.textIns) {
            const auto intact = recording.textIns().find(id);
            if (intact != recording.textIns().end() && intact->second.page != lost.page) {
                EXPECT_EQ(position, intact->second) << "text-in entry " << id << "\n" << story(repair);
            }
        }

        // strginspect reads the page (its bytes are whole in the image) and finds no fault in
        // what the repair left, the references it rewrote among them.
        const strgimage::Report report = strgimage::inspectBytes(repair.image, recording.name());
        EXPECT_EQ(report.problemsBesidesLostPages(), std::vector<std::string>{}) << story(repair);

        // What the repair left, looked at with the sector still bad unless the repair wrote it.
        const FaultyOpen after = openWithLostPage(recording, repair.image, repair.remapped ? 0 : lost.page,
                                                  StorageAccess::ReadOnly, 0);
        ASSERT_TRUE(after.opened) << story(after);
        EXPECT_EQ(after.played.endedBy, "") << story(after);
        EXPECT_EQ(missing(expected, after.played.good), std::vector<std::uint64_t>{}) << story(after);
        // The result set counts the page it could not read (the player logs it once).
        if (metByPlayOnly) {
            for (const Played* played : {&look.played, &repair.played, &after.played}) {
                EXPECT_EQ(played->unreadable, std::vector<std::uint32_t>{lost.page});
            }
        }
    }
}

// One byte flipped in a header word of a track's first page that a first page must hold (its
// previous link and that link's checksum, both zero, and the superblock's checksum), or in the
// words that name it (its type and checksum) where a successor links back to it, or in the
// checksum of a track's second page: the look-only open plays at least every frame of the
// undamaged pages (of a damaged second timeline page, those before it) and writes nothing; the repair opens,
// and what it leaves plays them, is consistent to strginspect and needs no repair to the engine's own look.
TEST_P(UnreadablePageKindsTest, AFlippedHeaderByteCostsAtMostItsPage) {
    Recording recording(GetParam());
    struct Flip {
        std::string name;
        std::uint32_t page = 0;
        std::size_t at = 0;
    };
    std::vector<Flip> flips;
    // The first ID of each page, for the damaged link a look-only play stops at.
    std::map<std::uint32_t, std::uint64_t> firstIdOf;
    for (const strgimage::ChainReport& chain : recording.report().chains) {
        const std::string code = strgimage::codeText(chain.entry.type);
        const std::uint32_t first = chain.pages.front().number;
        for (const strgimage::PageReport& page : chain.pages) {
            firstIdOf[page.number] = page.header.firstItemId;
        }
        for (const auto& [word, at] : {std::pair{"previous", page_layout::kPreviousAt},
                                       std::pair{"previous checksum", page_layout::kPreviousChecksumAt},
                                       std::pair{"super checksum", page_layout::kSuperChecksumAt}}) {
            flips.push_back({code + " first page, " + word, first, at});
        }
        if (chain.pages.size() >= 2) {
            flips.push_back({code + " first page, type", first, page_layout::kTypeAt});
            flips.push_back({code + " first page, checksum", first, page_layout::kChecksumAt});
            flips.push_back(
                {code + " second page, checksum", chain.pages[1].number, page_layout::kChecksumAt});
        }
    }
    for (const Flip& flip : flips) {
        SCOPED_TRACE(flip.name + " " + std::to_string(flip.page));
        const std::set<std::uint64_t> expected = recording.framesBeside(flip.page);
        // The look checks a track's ends, not the link between its first two pages: a play
        // walks the timeline by its links and ends where one no longer holds, having played
        // every frame the first page indexes. The repair mends the word, and plays on.
        std::set<std::uint64_t> lookExpected = expected;
        if (flip.name == "TIML second page, checksum") {
            std::erase_if(lookExpected, [&](std::uint64_t id) { return id >= firstIdOf[flip.page]; });
        }
        Image image = recording.image();
        image.at(recording.offsetOf(flip.page) + flip.at) ^= 0x01;
        const FaultyOpen look = openWithLostPage(recording, image, 0, StorageAccess::ReadOnly, 0);
        EXPECT_TRUE(look.opened) << story(look);
        EXPECT_EQ(look.played.wrong, std::vector<std::uint64_t>{});
        EXPECT_EQ(missing(lookExpected, look.played.good), std::vector<std::uint64_t>{}) << story(look);
        EXPECT_EQ(look.image, image);

        const FaultyOpen repair = openWithLostPage(recording, image, 0, StorageAccess::Writable, 2);
        EXPECT_TRUE(repair.opened) << story(repair);
        EXPECT_EQ(repair.played.wrong, std::vector<std::uint64_t>{});
        EXPECT_EQ(missing(expected, repair.played.good), std::vector<std::uint64_t>{}) << story(repair);
        const strgimage::Report report = strgimage::inspectBytes(repair.image, recording.name());
        EXPECT_EQ(report.problemsBesidesLostPages(), std::vector<std::string>{}) << story(repair);
        const FaultyOpen after = openWithLostPage(recording, repair.image, 0, StorageAccess::ReadOnly, 0);
        EXPECT_TRUE(after.opened) << story(after);
        EXPECT_FALSE(after.needsRepair) << story(after);
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, UnreadablePageKindsTest,
                         ::testing::Values(strgio::CrashWorkloadKind::Default, strgio::CrashWorkloadKind::Eio,
                                           strgio::CrashWorkloadKind::Container),
                         [](const ::testing::TestParamInfo<strgio::CrashWorkloadKind>& param) {
                             // The eio disk holds a bad-page register besides the default's tracks.
                             switch (param.param) {
                                 case strgio::CrashWorkloadKind::Default:
                                     return std::string("Disk");
                                 case strgio::CrashWorkloadKind::Eio:
                                     return std::string("DiskWithBadPages");
                                 default:
                                     return std::string("Container");
                             }
                         });

}  // namespace unreadable_kinds
}  // namespace storage::testing
