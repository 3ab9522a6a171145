#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "app/ConnectionItem.h"

namespace app {
namespace {

// Flips and overwrites bytes of valid blocks of every kind and feeds them to a receiver: it
// must answer true or false only, never crash or read outside the block (the ASan tree runs
// this binary).
TEST(ConnectionItemMutation, MutatedBlocksAnswerOnlyTrueOrFalse) {
    constexpr int kMutations = 20000;
    std::mt19937 random(0x4B0082);
    std::vector<std::vector<std::uint8_t>> valid;
    for (int kind = 0; kind <= 5; ++kind) {
        std::unique_ptr<ConnectionItem> item = ConnectionItem::create(kind);
        valid.push_back(item->toBlock());
    }
    int accepted = 0;
    ConnectionItem receiver;
    for (int i = 0; i < kMutations; ++i) {
        std::vector<std::uint8_t> block = valid[static_cast<std::size_t>(i) % valid.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            // Most edits hit the header and the first strings, where lengths and kinds live.
            const std::size_t span =
                random() % 2 == 0 ? std::min<std::size_t>(block.size(), 64) : block.size();
            const std::size_t at = random() % span;
            switch (random() % 3) {
                case 0:
                    block[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                    break;
                case 1:
                    block[at] = static_cast<std::uint8_t>(random());
                    break;
                default:
                    block.resize(random() % (block.size() + 1));
                    break;
            }
            if (block.empty()) {
                break;
            }
        }
        const bool answer = receiver.readFrom(block);
        if (answer) {
            ++accepted;
            ASSERT_NE(receiver.getItem(), nullptr);
            EXPECT_LE(ConnectionItem::kHeaderSize + receiver.getItem()->size(), block.size());
        }
    }
    // Many mutations leave a decodable block (an identifier or a count changed).
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, kMutations);
}

}  // namespace
}  // namespace app
