// The repair's assertion flag belongs to the thread that corrects: while one thread repairs a
// storage (the flag set), another thread opens and reads a second storage with its own flag
// clear. The correcting thread is held at one of its repair lines until the other thread has
// done its work, so the two overlap whatever the scheduler does.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Trace.h"
#include "storage/DiskStorage.h"
#include "storage/TimelineElement.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/StorageUtility.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgio/MemoryIo.h"

namespace storage::testing {
namespace {

using strgimage::ImageBuilder;
using strgimage::Order;

constexpr std::uint32_t kFlagPageSize = 8192;
constexpr std::uint32_t kFlagFrames = 6;
constexpr std::uint32_t kFlagFrameLength = 1000;
constexpr auto kHangGuard = std::chrono::seconds(120);

// Six frames on media page 2, indexed by timeline page 4; an empty journal on page 7.
std::vector<std::uint8_t> recordedDisk() {
    strgimage::ImageOptions options;
    options.pageSize = kFlagPageSize;
    options.pageCount = 32;
    options.seed = 5;
    ImageBuilder builder(options);
    const strgimage::FreeInterval rest{8, 32};
    builder.writeFreeRing(1, std::span<const strgimage::FreeInterval>(&rest, 1));
    std::vector<strgimage::MediaItem> frames;
    for (std::uint64_t id = 1; id <= kFlagFrames; ++id) {
        frames.push_back({.id = id, .dataLength = kFlagFrameLength});
    }
    const std::uint32_t mediaPages[] = {2};
    builder.addMediaChain(mediaPages, frames);
    strgimage::ChainSpec timeline;
    timeline.type = "TIML";
    timeline.itemSize = 64;
    timeline.pages = {{4, kFlagFrames, 1}};
    timeline.writeItem = [](std::span<std::uint8_t> item, std::uint64_t id, Order order) {
        strgimage::put32(item, 8, 1, order);
        strgimage::put64(item, 24, id, order);
        strgimage::put32(item, 32, 2, order);
        strgimage::put32(item, 36, static_cast<std::uint32_t>(128 + (id - 1) * (64 + kFlagFrameLength)),
                         order);
    };
    builder.addChain(timeline);
    builder.writeJournal(7, {});
    return builder.diskBytes();
}

// Notes the flag of the thread that writes each storage log line, and holds the correcting
// thread at its first repair line until the other thread is done.
class FlagWatch final : public foundation::ITraceSink {
public:
    explicit FlagWatch(std::thread::id corrector) : _corrector(corrector) {}

    void write(std::string_view line) override {
        const bool flag = assertionsEnabled;
        std::unique_lock lock(_mutex);
        if (std::this_thread::get_id() != _corrector) {
            _otherSawFlag = _otherSawFlag || flag;
            return;
        }
        if (!_held && line.find("[CORRECTION] load last page:") != std::string_view::npos) {
            _held = true;
            _correctorFlagAtHold = flag;
            _changed.notify_all();
            _otherDone = _changed.wait_for(lock, kHangGuard, [this] { return _otherFinished; });
        }
    }

    // The other thread: waits until the corrector is held inside its repair.
    bool waitForHold() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kHangGuard, [this] { return _held; });
    }
    void release(bool otherFlagClear) {
        std::lock_guard lock(_mutex);
        _otherFinished = true;
        _otherFlagClear = otherFlagClear;
        _changed.notify_all();
    }

    bool held() const {
        std::lock_guard lock(_mutex);
        return _held && _otherDone;
    }
    bool correctorFlagAtHold() const {
        std::lock_guard lock(_mutex);
        return _correctorFlagAtHold;
    }
    bool otherStayedClear() const {
        std::lock_guard lock(_mutex);
        return !_otherSawFlag && _otherFlagClear;
    }

private:
    const std::thread::id _corrector;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _held = false;
    bool _otherFinished = false;
    bool _otherDone = false;
    bool _correctorFlagAtHold = false;
    bool _otherSawFlag = false;
    bool _otherFlagClear = false;
};

TEST(CorrectionFlagThreadsTest, OnlyTheCorrectingThreadSeesTheFlagWhileAnotherUsesASecondStorage) {
    const std::vector<std::uint8_t> image = recordedDisk();
    strgio::MemoryIo first(image);
    strgio::MemoryIo second(image);
    std::thread::id correctorId;
    std::mutex started;
    std::unique_ptr<FlagWatch> watch;
    bool correctorOpened = false;
    bool correctorFlagAfter = true;
    {
        // The watch must know the corrector's id before the corrector logs anything.
        std::unique_lock hold(started);
        std::thread corrector([&] {
            { std::lock_guard wait(started); }
            DiskStorage storage("first", openerFor(first));
            correctorOpened = storage.open("first", StorageAccess::Writable, 2);
            correctorFlagAfter = assertionsEnabled;
            storage.close(false);
        });
        correctorId = corrector.get_id();
        watch = std::make_unique<FlagWatch>(correctorId);
        foundation::ITraceSink* previous = foundation::setTraceSink(watch.get());
        std::thread other([&] {
            bool clear = false;
            if (watch->waitForHold()) {
                clear = !assertionsEnabled;
                DiskStorage storage("second", openerFor(second));
                const bool opened = storage.open("second", StorageAccess::ReadOnly, 0);
                TimelineElement last;
                const bool read = opened && StorageUtility(storage).readLastElement(PageType::Timeline, last);
                clear = clear && opened && read && last.id() == kFlagFrames && !assertionsEnabled;
                storage.close(false);
            }
            watch->release(clear);
        });
        hold.unlock();
        corrector.join();
        other.join();
        foundation::setTraceSink(previous);
    }
    EXPECT_TRUE(correctorOpened);
    EXPECT_TRUE(watch->held());
    EXPECT_TRUE(watch->correctorFlagAtHold());
    EXPECT_FALSE(correctorFlagAfter);
    EXPECT_TRUE(watch->otherStayedClear());
    EXPECT_FALSE(assertionsEnabled);
}

}  // namespace
}  // namespace storage::testing
