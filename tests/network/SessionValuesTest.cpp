#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "network/session/IntHashMap.h"
#include "network/session/SessionAccount.h"

namespace network {
namespace {

TEST(IntHashMap, SlotCountIsFourPrimesPlusThree) {
    const std::pair<int, int> cases[] = {{0, 11}, {1, 11}, {2, 11}, {3, 15}, {4, 23}, {64, 271}, {100, 407}};
    for (const auto& [count, slots] : cases) {
        EXPECT_EQ(IntHashMap(count).slotCount(), slots) << count;
    }
}

TEST(IntHashMap, FindsEveryStoredKey) {
    IntHashMap map(64);
    for (int key = 1000; key < 1064; ++key) {
        map.put(key, key * 2);
    }
    EXPECT_EQ(map.size(), 64);
    for (int key = 1000; key < 1064; ++key) {
        int value = 0;
        ASSERT_TRUE(map.get(key, value)) << key;
        EXPECT_EQ(value, key * 2);
    }
}

TEST(IntHashMap, KeysSharingAHomeSlotAreBothFound) {
    IntHashMap map(64);
    map.put(5, 50);
    map.put(276, 2760);
    int value = 0;
    EXPECT_TRUE(map.get(276, value));
    EXPECT_EQ(value, 2760);
    map.remove(5);
    EXPECT_FALSE(map.get(5, value));
    EXPECT_TRUE(map.get(276, value));
    EXPECT_EQ(value, 2760);
    EXPECT_EQ(map.size(), 1);
}

TEST(IntHashMap, UnknownKeysChangeNothing) {
    IntHashMap map(4);
    map.put(7, 1);
    map.remove(8);
    EXPECT_EQ(map.size(), 1);
    int value = 42;
    EXPECT_FALSE(map.get(8, value));
    EXPECT_EQ(value, 42);
}

TEST(IntHashMap, DuplicatesAreStoredAgainAndTheFirstIsFound) {
    IntHashMap map(4);
    map.put(9, 1);
    map.put(9, 2);
    EXPECT_EQ(map.size(), 2);
    int value = 0;
    EXPECT_TRUE(map.get(9, value));
    EXPECT_EQ(value, 1);
    map.remove(9);
    EXPECT_TRUE(map.get(9, value));
    EXPECT_EQ(value, 2);
}

TEST(IntHashMap, NegativeAndExtremeKeys) {
    IntHashMap map(8);
    map.put(INT_MIN, 1);
    map.put(-5, 2);
    map.put(INT_MAX, 3);
    int value = 0;
    EXPECT_TRUE(map.get(INT_MIN, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(map.get(-5, value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(map.get(INT_MAX, value));
    EXPECT_EQ(value, 3);
}

TEST(IntHashMap, AFullTableIsLeftUnchanged) {
    IntHashMap map(1);  // 11 slots
    for (int key = 0; key < 11; ++key) {
        map.put(key, key);
    }
    map.put(99, 99);
    EXPECT_EQ(map.size(), 11);
    int value = 0;
    EXPECT_FALSE(map.get(99, value));
}

TEST(SessionAccount, TextsAreKeptToSixteenCharacters) {
    SessionAccount account("abcdefghijklmnopqrst", "0123456789abcdefXYZ");
    EXPECT_STREQ(account.user(), "abcdefghijklmnop");
    EXPECT_STREQ(account.password(), "0123456789abcdef");
    account.set("admin", nullptr);
    EXPECT_STREQ(account.user(), "admin");
    EXPECT_STREQ(account.password(), "");
    account.clear();
    EXPECT_STREQ(account.user(), "");
}

}  // namespace
}  // namespace network
