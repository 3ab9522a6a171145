// A favorite's logins: one question per recorder, whatever the number of its cameras.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "monitor/FavoriteLogins.h"

namespace monitor {
namespace {

struct FavoriteSlot {
    std::string site;
    bool dialogDue;
};

struct Outcome {
    std::vector<std::string> asked;      // the sites asked about, in order
    std::vector<std::string> usedUsers;  // per slot, the user used or "-" for a skipped slot
};

// Answers "user-<site>" for every site but those in cancelled.
Outcome loginsFor(const std::vector<FavoriteSlot>& favoriteSlots, const std::vector<std::string>& cancelled) {
    // One object serves all the slots of a call, so that an answer or a cancel given for one slot
    // can count for later slots of the same site. Each call starts with a new one, which keeps the
    // cases apart.
    FavoriteLogins logins;
    Outcome outcome;
    for (const FavoriteSlot& slot : favoriteSlots) {
        const auto ask = [&]() -> std::optional<LoginAnswer> {
            // Recorded before the cancel is looked up, so a question that ends in a cancel still
            // counts as asked.
            outcome.asked.push_back(slot.site);
            if (std::find(cancelled.begin(), cancelled.end(), slot.site) != cancelled.end()) {
                return std::nullopt;
            }
            return LoginAnswer{"user-" + slot.site, "pw-" + slot.site};
        };
        // The site's own login is named "own-" and the answered one "user-", so the name that
        // comes back tells which of the two was used.
        const auto login = logins.forSlot(slot.site, {"own-" + slot.site, "own"}, slot.dialogDue, ask);
        outcome.usedUsers.push_back(login ? login->name : "-");
    }
    return outcome;
}

TEST(FavoriteLogins, EachRecorderIsAskedOnceAndItsCancelDropsOnlyItsSlots) {
    struct Case {
        const char* name;
        std::vector<FavoriteSlot> favoriteSlots;
        std::vector<std::string> cancelled;
        std::vector<std::string> asked;
        std::vector<std::string> used;
    };
    const Case cases[] = {
        {"two sites, interleaved",
         {{"A", true}, {"B", true}, {"A", true}, {"B", true}},
         {},
         {"A", "B"},
         {"user-A", "user-B", "user-A", "user-B"}},
        {"cancel for B drops B's favoriteSlots only",
         {{"A", true}, {"B", true}, {"B", true}, {"A", true}},
         {"B"},
         {"A", "B"},
         {"user-A", "-", "-", "user-A"}},
        {"no dialog due: the site's own login, nothing asked",
         {{"C", false}, {"C", false}},
         {},
         {},
         {"own-C", "own-C"}},
        {"a site without a dialog beside one with it",
         {{"C", false}, {"A", true}, {"C", false}, {"A", true}},
         {"A"},
         {"A"},
         {"own-C", "-", "own-C", "-"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = loginsFor(c.favoriteSlots, c.cancelled);
        // Compares the whole list, so a repeated question fails as well as a missing one. In the
        // second case B has two slots but appears once: its cancel is remembered, and the second
        // slot is skipped without asking again.
        EXPECT_EQ(outcome.asked, c.asked) << c.name;
        EXPECT_EQ(outcome.usedUsers, c.used) << c.name;
    }
}

TEST(FavoriteLogins, TheAnsweredPasswordIsKeptWithTheUser) {
    FavoriteLogins logins;
    const auto ask = [] { return std::optional<LoginAnswer>(LoginAnswer{"admin", "secret"}); };
    ASSERT_TRUE(logins.forSlot("A", {"own", "ownpw"}, true, ask));
    // This second question would answer with a cancel, and the own login differs from the first
    // answer, so "admin" and "secret" can only come from what was kept after the first call.
    const auto again =
        logins.forSlot("A", {"own", "ownpw"}, true, [] { return std::optional<LoginAnswer>(); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, "admin");
    EXPECT_EQ(again->password, "secret");
}

}  // namespace
}  // namespace monitor
