// A container cut short (a copy stopped part way, a file truncated) read by a look-only open:
// what lies past the cut is never handed out as zeros. A frame whose bytes the cut took is
// lost; every frame handed out is one the writer wrote, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/MediaElement.h"
#include "storage/playback/ResultSet.h"
#include "tests/storage/PlaybackSupport.h"

namespace storage::testing {
// Named: the unity build joins this file's anonymous namespace with its neighbours'.
namespace cut_container {

constexpr std::uint32_t kPageSize = 8192;
constexpr std::uint32_t kCutStep = 512;

const StreamRecording& recording() {
    static const StreamRecording recorded = recordStream(sixteenCameras(8), kPageSize);
    return recorded;
}

struct Played {
    std::size_t entries = 0;  // timeline entries walked
    std::size_t read = 0;     // media records handed out
    std::size_t wrong = 0;    // of those, payloads that are not the writer's
};

// Walks the whole timeline of a look-only open and reads every media record it names.
Played playAll(const std::vector<std::uint8_t>& image, bool& opened) {
    Played played;
    OpenedImage open(image);
    opened = open.opened();
    if (!opened) {
        return played;
    }
    ResultSet set(open.storage());
    if (!set.open(open.storage(), false)) {
        return played;
    }
    TimelineElement element;
    PagePosition position;
    std::uint32_t stopReason = 0;
    // The first entry stands under the cursor.
    bool more = set.currentElement(element, position);
    while (more) {
        ++played.entries;
        if (element.kind() != 3) {
            MediaElement media;
            const std::uint8_t* pieces[2];
            std::uint32_t lengths[2];
            if (set.readMedia(element, media, pieces, lengths)) {
                ++played.read;
                if (!strgworkload::checkPayload(joinPieces(pieces, lengths)).has_value()) {
                    ++played.wrong;
                }
            }
        }
        stopReason = 0;
        more = set.next(foundation::BitMask32(0), element, position, stopReason);
    }
    return played;
}

class CutContainerParsersTest : public ::testing::Test {
protected:
    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
};

TEST_F(CutContainerParsersTest, TheWholeContainerPlaysEveryFrame) {
    bool opened = false;
    const Played played = playAll(recording().image, opened);
    ASSERT_TRUE(opened);
    std::size_t media = 0;
    for (const IndexedFrame& frame : recording().indexed) {
        media += frame.kind != 3 ? 1 : 0;
    }
    EXPECT_EQ(played.read, media);
    EXPECT_EQ(played.wrong, 0u);
}

// Cuts at every 512 bytes of the last three pages the file holds: each one's look-only open
// runs the repair in memory (the cut takes the timeline's and the table's last pages), which
// rebuilds the timeline from the media.
TEST_F(CutContainerParsersTest, ACutNeverPlaysBytesThatAreNotTheWriters) {
    const std::vector<std::uint8_t>& whole = recording().image;
    ASSERT_GT(whole.size(), 4u * kPageSize);
    const std::uint64_t from = (whole.size() - 3 * kPageSize) / kCutStep * kCutStep;
    std::size_t opens = 0;
    for (std::uint64_t cut = from; cut < whole.size(); cut += kCutStep) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::vector<std::uint8_t> image(whole.begin(),
                                              whole.begin() + static_cast<std::ptrdiff_t>(cut));
        bool opened = false;
        const Played played = playAll(image, opened);
        opens += opened ? 1 : 0;
        EXPECT_EQ(played.wrong, 0u) << played.read << " read";
    }
    // The cut costs the pages it touches, not the storage.
    EXPECT_GT(opens, 0u);
}

}  // namespace cut_container
}  // namespace storage::testing
