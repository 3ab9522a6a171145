#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "app/Setup.h"
#include "tests/app/AppTestSupport.h"

namespace app {
namespace {

using testing::ScratchFolder;

// The store's mutex is recursive, so only another thread can tell whether a grouped write that
// ended by an exception let it go.
TEST(SetupThreads, AGroupedWriteThatThrowsReleasesTheMutexForOtherThreads) {
    ScratchFolder folder;
    SetupDefaults defaults;
    app::Setup store(defaults);
    store.open(folder.file("setup.db"));
    try {
        SetupTransaction write = store.begin();
        store.table().setInt("app/AudioVolume", 80);
        throw std::runtime_error("writer failed half-way");
    } catch (const std::runtime_error&) {
    }
    std::future<int> read =
        std::async(std::launch::async, [&store] { return store.getInt("app/AudioVolume", 0); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the mutex is still held";
    EXPECT_EQ(read.get(), 50);
}

}  // namespace
}  // namespace app
