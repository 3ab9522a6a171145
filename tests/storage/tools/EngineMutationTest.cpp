// Seeded mutations of builder images: bytes of page headers and of the track area flipped and
// overwritten, then the engine's utility, walkers and strginspect run over each. Only
// OndrelException, IOException and the inspector's verdicts may come out: no other exception,
// no crash, no endless walk. A fixed seed and a fixed count bound the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/TimelineElement.h"
#include "storage/aio/IOException.h"
#include "storage/util/StorageUtility.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/StorageFixture.h"
#include "tests/storage/TestStorage.h"
#include "tests/storage/tools/StrgImageSupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Inspector.h"
#include "tools/strgio/MemoryIo.h"

namespace storage {
namespace {

using storage::testing::EngineImage;
using storage::testing::TestStorage;

// The standard fixes the numbers mt19937 yields for a given seed, and the test takes them with %
// instead of a distribution, whose results may differ between libraries.
constexpr std::uint32_t kSeed = 0x5EED0019;
// The rounds rotate over three base images, so 400 gives the first base 134 rounds and the other
// two 133 each. Both thresholds at the end of the test are a quarter of this count, 100.
constexpr int kMutations = 400;

// 0 and 1 give the small image in little and big byte order. Other values give a media chain, so
// the media walker too has a real track to read.
std::vector<std::uint8_t> baseImage(int which) {
    if (which == 0) {
        return strgimage::testing::smallImage(strgimage::Order::Little).bytes();
    }
    if (which == 1) {
        return strgimage::testing::smallImage(strgimage::Order::Big, 2).bytes();
    }
    strgimage::ImageBuilder builder(strgimage::ImageOptions{.pageSize = 4096, .pageCount = 8, .seed = 11});
    std::vector<strgimage::MediaItem> items;
    for (std::uint64_t id = 1; id <= 6; ++id) {
        items.push_back(strgimage::MediaItem{.id = id, .dataLength = 900, .extensionLength = 4});
    }
    // An item takes a 64-byte header, 900 bytes of data and 4 of extension, 968 in all. Six of
    // them need 5808 bytes, more than one 4096-byte page, so the chain needs links between pages
    // for the mutations to hit.
    const std::uint32_t pages[] = {2, 3, 4};
    builder.addMediaChain(pages, items);
    return builder.bytes();
}

// Every engine reading of the image; answers how many ended in OndrelException.
int readWithTheEngine(const std::vector<std::uint8_t>& bytes) {
    EngineImage image;
    strgio::MemoryIo io(bytes);
    // This read stands outside attempt, so an exception from it leaves the function and fails the
    // test.
    image.superBlock().read(&io, &io, 0, 512);
    // An image refused here adds nothing to the count, although the engine did turn it down.
    if (!image.superBlock().isValid()) {
        return 0;
    }
    TestStorage storage(image, "mutant", true);
    StorageUtility utility(storage);
    int refused = 0;
    // Runs one reading and counts its refusal, so that the readings after it still run. Other
    // exception types pass through and fail the test.
    auto attempt = [&](auto&& action) {
        try {
            action();
        } catch (const OndrelException&) {
            ++refused;
        } catch (const IOException&) {
            ++refused;
        }
    };
    for (PageType type : {PageType::Timeline, PageType::Event, PageType::FreePageList, PageType::Journal}) {
        attempt([&] { utility.isEmpty(type); });
        // Both reads share one attempt: when the first throws, the last element is not tried and
        // the count grows by one only.
        attempt([&] {
            TimelineElement element;
            utility.readFirstElement(type, element);
            utility.readLastElement(type, element);
        });
        attempt([&] {
            TrackIterator walker(storage, type);
            TimelineElement element;
            // Nothing limits the steps. The loop ends when the walker turns invalid or throws, so
            // an endless walk would show up as a hanging test.
            for (walker.toFirst(); walker.isValid(); walker.next()) {
                walker.read(element);
            }
        });
        attempt([&] {
            TrackIterator walker(storage, type);
            TimelineElement element;
            for (walker.toLast(); walker.isValid(); walker.previous()) {
                walker.read(element);
            }
        });
        attempt([&] {
            Page page(image.superBlock(), image.cache());
            // The loop reads page.next() right after this check, so it relies on the check having
            // left the first page loaded in page.
            if (utility.isFirstPageValid(page, type)) {
                while (page.next() != 0) {
                    utility.loadNextPage(page);
                }
            }
        });
    }
    attempt([&] {
        MediaTrackIterator walker(storage);
        MediaElement element;
        for (walker.toFirst(); walker.isValid(); walker.next()) {
            walker.read(element);
        }
    });
    // The cache is emptied while io and storage still exist; both were declared after image and
    // are destroyed before it.
    image.cache().clear();
    return refused;
}

TEST(EngineMutationTest, MutatedHeadersEndInStorageExceptionsOnly) {
    std::mt19937 random(kSeed);
    // Built once and copied in each round, so edits never pile up from one round to the next.
    const std::vector<std::uint8_t> bases[] = {baseImage(0), baseImage(1), baseImage(2)};
    int refused = 0;
    int inconsistent = 0;
    for (int round = 0; round < kMutations; ++round) {
        std::vector<std::uint8_t> bytes = bases[round % 3];
        const std::uint32_t pageSize = 4096;
        // The 8192 bytes taken off keep the edits in bounds: the highest page offset is 4096 +
        // (pages - 1) * 4096 + 127, at least 8065 bytes before the end. An image without pages
        // would make the modulo below divide by zero.
        const std::uint32_t pages = static_cast<std::uint32_t>((bytes.size() - 8192) / pageSize);
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            std::size_t at;
            if (random() % 4 == 0) {
                // The track area: stamps, count and entries of area A.
                at = 512 + random() % (16 + 24 * 6);
            } else {
                // Only the first 128 bytes of a page are hit, which keeps the edits on its header.
                at = 4096 + std::size_t{random() % pages} * pageSize + random() % 128;
            }
            if (random() % 2 == 0) {
                bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            } else {
                // An overwrite may store the value already there, and two flips may cancel out, so
                // a round can leave its image unchanged. The thresholds below therefore ask for a
                // share of the rounds.
                const std::uint8_t values[] = {0x00, 0xFF, 0x7F,
                                               0x80, 0x01, static_cast<std::uint8_t>(random())};
                bytes[at] = values[random() % 6];
            }
        }
        refused += readWithTheEngine(bytes);
        const strgimage::Report report = strgimage::inspectBytes(bytes, "mutant " + std::to_string(round));
        // ASSERT ends the test at the first bad round and prints its number.
        ASSERT_GE(report.exitCode(), 0) << round;
        ASSERT_LE(report.exitCode(), 2) << round;
        inconsistent += report.verdict != strgimage::Verdict::Consistent;
    }
    // The mutations reached the checks: both sides refused a good share of the images.
    EXPECT_GT(refused, kMutations / 4);
    // This counts images, at most one per round, so at least 101 of the 400 must be found not
    // consistent. The refused count is of readings instead, up to 21 per image: five for each of
    // four types and one media walk.
    EXPECT_GT(inconsistent, kMutations / 4);
}

}  // namespace
}  // namespace storage
