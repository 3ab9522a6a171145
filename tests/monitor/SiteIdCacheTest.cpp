// The identifier texts of the sites' events, parsed once each: the same answers as the parse,
// for good and bad texts, asked again from the cache, and a cache that never outgrows its cap.
#include <gtest/gtest.h>

#include <string>

#include "foundation/UniqueID.h"
#include "monitor/SiteIdCache.h"

namespace monitor {
namespace {

TEST(SiteIdCache, AnswersWhatTheParseAnswersFirstAndAgain) {
    const std::string made = foundation::UniqueID::generate().text();
    const std::string cases[] = {
        made,          "{" + made + "}", "", "not an identifier", "00000000-0000-0000-0000-00000000000g",
        made.substr(1)};
    SiteIdCache cache;
    // Each text twice in a row as well: a storm names the same site again and again.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& text : cases) {
            const auto expected = foundation::UniqueID::tryParse(text);
            for (int again = 0; again < 2; ++again) {
                const auto got = cache.parse(text);
                ASSERT_EQ(got.has_value(), expected.has_value()) << text;
                if (expected) {
                    EXPECT_EQ(got->text(), expected->text()) << text;
                }
            }
        }
    }
    EXPECT_EQ(cache.size(), std::size(cases));
}

TEST(SiteIdCache, NeverHoldsMoreThanItsCap) {
    SiteIdCache cache;
    std::string previous = foundation::UniqueID::generate().text();
    for (std::size_t i = 0; i < 3 * SiteIdCache::kMaxTexts; ++i) {
        const std::string text = foundation::UniqueID::generate().text();
        ASSERT_EQ(cache.parse(text)->text(), text);
        ASSERT_EQ(cache.parse(text)->text(), text);
        ASSERT_EQ(cache.parse(previous)->text(), previous);
        ASSERT_LE(cache.size(), SiteIdCache::kMaxTexts);
        previous = text;
    }
}

}  // namespace
}  // namespace monitor
