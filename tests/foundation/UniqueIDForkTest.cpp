#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>

#include "foundation/UniqueID.h"

namespace foundation {
namespace {

// Identifiers are drawn ahead; a child that went on with the parent's drawn bytes would make
// the parent's next identifiers too.
TEST(UniqueIDFork, ChildAndParentDrawDifferentIdentifiers) {
    constexpr int kCount = 40;   // more than one draw ahead of either side
    (void)UniqueID::generate();  // the parent holds bytes drawn ahead when it forks
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        for (int n = 0; n < kCount; ++n) {
            const UniqueID id = UniqueID::generate();
            if (::write(channel[1], id.bytes().data(), UniqueID::kSize) !=
                static_cast<ssize_t>(UniqueID::kSize))
                ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::set<UniqueID> parent;
    for (int n = 0; n < kCount; ++n)
        parent.insert(UniqueID::generate());

    std::set<UniqueID> fromChild;
    std::array<std::uint8_t, UniqueID::kSize> bytes{};
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(channel[0], bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
        if (got == bytes.size()) {
            fromChild.insert(UniqueID::fromBytes(bytes));
            got = 0;
        }
    }
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(fromChild.size(), static_cast<std::size_t>(kCount));
    for (const UniqueID& id : fromChild) {
        EXPECT_EQ(parent.count(id), 0u) << id.text() << " made by both";
        EXPECT_FALSE(id.isZero());
    }
}

}  // namespace
}  // namespace foundation
