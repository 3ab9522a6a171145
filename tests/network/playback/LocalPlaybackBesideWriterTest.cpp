// The local client opening, playing and closing containers while another thread writes a
// container of its own: the writer's container comes out whole and as written.

#include <gtest/gtest.h>

#include <thread>

#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/TimelineElement.h"
#include "storage/playback/PlayerFrameBatch.h"
#include "storage/playback/ResultSet.h"
#include "tests/network/playback/LocalPlaybackSupport.h"

namespace network::testing {
namespace {

using foundation::DateTime;
using foundation::Interval;

// Even rounds open copy a and odd rounds copy b, so successive opens always change the file.
constexpr int kBesideRounds = 50;
// Fewer than the container holds before it wraps.
constexpr int kBesideFrames = 800;
const Interval kBesideWhole(DateTime(2026, 12, 14, 12, 0, 0), DateTime(2026, 12, 14, 12, 0, 9));

// Writes frames of varying sizes into a new container; the hashes of what it wrote, in order.
std::vector<std::uint64_t> writeContainer(const std::string& path) {
    {
        // Mode wb creates the file, or empties one already there, so openForWriting is given a
        // path that exists.
        std::FILE* created = std::fopen(path.c_str(), "wb");
        std::fclose(created);
    }
    storage::FileStorage container;
    // 256 MiB, set before the container is opened and formatted. The 800 frames average about 15
    // KB, roughly 12 MB in all, far below that size.
    container.setStorageSize(std::uint64_t{256} << 20);
    container.openForWriting(path);
    storage::FormatParameters parameters;
    parameters.pageSize = 0x10000;
    parameters.description = "beside";
    container.format(parameters);
    std::vector<std::uint8_t> payload(40000);
    std::vector<std::uint64_t> hashes;
    for (int i = 0; i < kBesideFrames; ++i) {
        // Sizes run from 500 to at most 30499 bytes, within the 40000-byte payload buffer. Frame 0
        // has 500 bytes, frame 1 has 8419, and frame 4 has 500 + 31676 % 30000 = 2176.
        const std::size_t size = 500 + static_cast<std::size_t>(i * 7919 % 30000);
        for (std::size_t b = 0; b < size; ++b) {
            // The pattern starts at a different byte from one frame to the next, so swapped
            // neighbours change the hashes even where their sizes are close.
            payload[b] = static_cast<std::uint8_t>(i * 31 + b);
        }
        storage::MediaElement media;
        media.setKind(0);
        // 25 frames make one group and one second, with groups counted from 1. Frame 60 gets index
        // 10, group 3 and a time 2 seconds after the start; the last, frame 799, gets index 24,
        // group 32 and 31 seconds.
        media.setFrameIndex(static_cast<std::uint16_t>(i % 25));
        media.setGroup(static_cast<std::uint32_t>(i / 25 + 1));
        media.setChannelMask(1);
        media.setDateTime(DateTime(2026, 12, 15, 9, 0, 0).plusSeconds(i / 25));
        media.setDataLength(static_cast<std::uint32_t>(size));
        media.setPayload(payload.data());
        storage::TimelineElement entry;
        // The inner call runs first, so the media record is written before the timeline entry that
        // is given its result. A failure ends the loop with fewer hashes than frames, which the
        // caller's size check reports.
        if (container.writeTimelineEntry(media, container.writeMedia(media), entry).isNull()) {
            ADD_FAILURE() << "frame " << i << " not written";
            break;
        }
        // Hashed only after both writes succeeded, and before the next round refills the shared
        // payload buffer.
        hashes.push_back(strgworkload::payloadHash({payload.data(), size}));
    }
    EXPECT_TRUE(container.close(true));
    return hashes;
}

// Reads the container's frames back in order through a result set.
std::vector<std::uint64_t> readContainer(const std::string& path) {
    storage::FileStorage container;
    std::vector<std::uint64_t> hashes;
    if (!container.open(path, storage::StorageAccess::ReadOnly, 0)) {
        ADD_FAILURE() << "the written container does not open";
        return hashes;
    }
    storage::ResultSet set(container);
    set.open(container, false);
    std::vector<std::uint8_t> whole;
    storage::FrameList frames;
    storage::PagePosition position;
    std::uint32_t stop = 0;
    // The set stands on the first element: take it, then walk on.
    set.current(frames, position);
    // The body runs before the first next, because current has already filled the list with the
    // first element; a plain while loop on next would skip it.
    do {
        for (const storage::TimelineElement& element : frames) {
            storage::MediaElement media;
            // A record's data is handed back as two pieces with their lengths. They are joined in
            // order before hashing, since the writer hashed each frame as one run of bytes.
            const std::uint8_t* pieces[2];
            std::uint32_t lengths[2];
            if (!set.readMedia(element, media, pieces, lengths)) {
                ADD_FAILURE() << "a record does not read";
                return hashes;
            }
            whole.assign(pieces[0], pieces[0] + lengths[0]);
            whole.insert(whole.end(), pieces[1], pieces[1] + lengths[1]);
            hashes.push_back(strgworkload::payloadHash(whole));
        }
        // Emptied before the list is handed to next, so elements already hashed cannot be counted
        // again.
        frames.clear();
    } while (set.next(foundation::BitMask32(1), frames, position, stop));
    container.close(false);
    return hashes;
}

class LocalBesideWriterTest : public LocalPlaybackFixture {
protected:
    LocalScratch scratch;
};

// Playback and writing share the process but no container: the client reads copies a and b while
// the writer fills c. The vector of hashes belongs to the writer thread until the join, and c is
// read back only after that.
TEST_F(LocalBesideWriterTest, AContainerWrittenMeanwhileComesOutAsWritten) {
    const std::string a = scratch.copy(fixturePath("strg-backup.strg"), "a.strg");
    const std::string b = scratch.copy(fixturePath("strg-backup.strg"), "b.strg");
    const std::string c = scratch.file("c.strg");
    std::vector<std::uint64_t> written;
    std::thread writer([&] { written = writeContainer(c); });
    for (int round = 0; round < kBesideRounds; ++round) {
        const std::string& path = round % 2 == 0 ? a : b;
        ASSERT_EQ(client->open(path, 0, "", ""), 0);
        client->changeStorage("");
        // The listener's stop codes add up over the rounds, so the waits count from the number
        // seen before this round's requests.
        const std::size_t stops = listener.stopCodes().size();
        client->machine().requestPlay(
            requestOf(PlayRequest::kJump, kBesideWhole, 1, PlayRequest::kForward, 1));
        ASSERT_TRUE(listener.waitForStops(stops + 1));
        client->machine().requestPlay(requestOf(PlayRequest::kPlay, kBesideWhole, 1));
        // In every third round, starting with round 0, the client is closed right after the play
        // request without waiting for its stop. The other rounds wait for the second stop, so both
        // ways of closing run beside the writer.
        if (round % 3 != 0) {
            ASSERT_TRUE(listener.waitForStops(stops + 2));
        }
        client->close();
        control.messagesOf(kPlaybackDisconnected);
    }
    writer.join();
    // Comparing hashes alone would let a writer that gave up early pass, since a shorter container
    // could still match its shorter list.
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kBesideFrames));
    EXPECT_EQ(readContainer(c), written);
}

}  // namespace
}  // namespace network::testing
