/*
 * Checks that the kit's files hold what the program asks for by id or key: constants, colours,
 * layouts, images, ini entries and language tables. Each test loads what it needs from the fixture
 * folder afresh, so the tests share only the kit's path and can run in any order. Failures inside
 * the loops print the id or section, since the line number alone would not tell which one is
 * wrong.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/IniFile.h"
#include "app/LanguageIdentifier.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"

namespace app {
namespace {

// One operand has to be a std::string, because two character pointers cannot be added.
const std::string kKit = TORVO_FIXTURES_DIR + std::string("/kit");

TEST(Kit, LnfLoadsTheKitWithEveryNamedIdPresent) {
    const Lnf lnf(kKit + "/lnf/default");
    EXPECT_EQ(lnf.getOem(), "BLANK11");
    namespace ids = lnf_ids;
    for (const int id : {ids::constants::kScrollBarWidth, ids::constants::kHeaderHeight,
                         ids::constants::kTreeIndent, ids::constants::kRowHeight}) {
        EXPECT_TRUE(lnf.hasConstant(id)) << "constant " << id;
    }
    for (const int id :
         {ids::colors::kWindowBackground, ids::colors::kWindowText, ids::colors::kSelectionBackground,
          ids::colors::kSelectionText, ids::colors::kDisabledText, ids::colors::kBorder,
          ids::colors::kLevelBarBackground, ids::colors::kLevelBarLow, ids::colors::kLevelBarMiddle,
          ids::colors::kLevelBarHigh}) {
        EXPECT_TRUE(lnf.hasColor(id)) << "colour " << id;
    }
    for (const int id : {ids::layouts::kGalleryButton, ids::layouts::kGalleryCheckBox}) {
        EXPECT_TRUE(lnf.hasLayout(id)) << "layout " << id;
    }
    std::vector<int> images = {ids::images::kButtonNormal,        ids::images::kButtonHover,
                               ids::images::kButtonPressed,       ids::images::kButtonDisabled,
                               ids::images::kCheckBoxOff,         ids::images::kCheckBoxOn,
                               ids::images::kCheckBoxOffDisabled, ids::images::kCheckBoxOnDisabled};
    const std::pair<int, int> ranges[] = {
        {ids::images::kScrollBarFirst, ids::images::kScrollBarCount},
        {ids::images::kHeaderFirst, ids::images::kHeaderCount},
        {ids::images::kDropButtonFirst, ids::images::kDropButtonCount},
        {ids::images::kToolPanelRadioFirst, ids::images::kToolPanelRadioCount}};
    // Each range is a first id and a count, so first 50 with count 3 would add 50, 51 and 52 to
    // the ids checked below.
    for (const auto& [first, count] : ranges) {
        for (int i = 0; i < count; ++i) {
            images.push_back(first + i);
        }
    }
    for (const int id : images) {
        const QImage* image = lnf.getImage(id);
        // This stops the test on a null pointer, because the next line reads through it.
        ASSERT_NE(image, nullptr) << "image " << id;
        EXPECT_FALSE(image->isNull()) << "image " << id;
    }
    const ImageList* tree = lnf.getImageList(ids::image_lists::kTree);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->count(), 4);
    EXPECT_EQ(tree->image(0).size(), tree->size());
    // The key around the icons is transparent.
    EXPECT_EQ(qAlpha(tree->image(0).pixel(0, 0)), 0);
}

// The main window's buttons: four state images of one size each, the panels' widths and the
// rectangles the window is laid out from; none of them is taken by a gallery sample.
TEST(Kit, TheMainWindowsLookIsWholeAndApartFromTheGallerySamples) {
    const Lnf lnf(kKit + "/lnf/default");
    namespace ids = lnf_ids;
    EXPECT_GT(lnf.getConstant(ids::constants::kSitePanelWidth), 0);
    EXPECT_GT(lnf.getConstant(ids::constants::kToolPanelWidth), 0);
    const LnfLayout window = lnf.getLayout(ids::layouts::kMainWindow);
    const LnfLayout screen = lnf.getLayout(ids::layouts::kScreen);
    EXPECT_GT(window.width, 0);
    EXPECT_GT(screen.width, 0);
    // The screen's right edge may touch the window's but not pass it; the next line asks the same
    // of the bottom edges.
    EXPECT_LE(screen.x + screen.width, window.width);
    EXPECT_LE(screen.y + screen.height, window.height);
    // Half-open id ranges, walked four ids at a time: 100 to 287 gives 47 buttons and 292 to 315
    // gives 6. Ids 288 to 291 belong to neither range and are not checked here.
    const std::pair<int, int> buttonImages[] = {{100, 288}, {292, 316}};
    for (const auto& [from, to] : buttonImages) {
        for (int first = from; first < to; first += 4) {
            const QImage* normal = lnf.getImage(first);
            ASSERT_NE(normal, nullptr) << "image " << first;
            ASSERT_FALSE(normal->isNull()) << "image " << first;
            // The first id of a group sets the size for the other three: images 101, 102 and 103
            // must be as large as image 100.
            for (int state = 1; state < 4; ++state) {
                const QImage* image = lnf.getImage(first + state);
                ASSERT_NE(image, nullptr) << "image " << first + state;
                EXPECT_EQ(image->size(), normal->size()) << "image " << first + state;
            }
        }
    }
    // Sample ids start at 9000, well above 315, the last button image checked above. A sample
    // given a lower id could end up sharing one with the main window.
    for (const int id :
         {ids::constants::kScrollBarWidth, ids::constants::kHeaderHeight, ids::constants::kTreeIndent,
          ids::constants::kRowHeight, ids::layouts::kGalleryButton, ids::layouts::kGalleryCheckBox,
          ids::images::kCheckBoxOff, ids::images::kScrollBarFirst, ids::images::kToolPanelRadioFirst}) {
        EXPECT_GE(id, 9000);
    }
    EXPECT_NE(lnf.getImageList(ids::image_lists::kSiteTree), nullptr);
    EXPECT_NE(lnf.getImageList(ids::image_lists::kFavoriteTree), nullptr);
}

TEST(Kit, AppIniNamesTheLanguageAndLookFoldersOfBothPrograms) {
    IniFile ini;
    ASSERT_TRUE(ini.load(kKit + "/app.ini"));
    for (const char* section : {"TORVO2", "TORVOCallback2"}) {
        EXPECT_EQ(ini.getString(section, "Language", ""), "lang") << section;
    }
    // The notification program's window has a look of its own.
    EXPECT_EQ(ini.getString("TORVO2", "Lnf", ""), "lnf/default");
    EXPECT_EQ(ini.getString("TORVOCallback2", "Lnf", ""), "lnf/callback");
}

TEST(Kit, TheShippedLanguagesAreEnglishAndJapanese) {
    LanguageIdentifier languages;
    languages.init(kKit + "/lang");
    // The maps are compared whole, so an additional language fails the test just as a missing or
    // renamed one does.
    const std::map<std::uint32_t, std::string> expected = {{1033, "English"}, {1041, "日本語"}};
    EXPECT_EQ(languages.getLanguageNames(), expected);
    // The language is chosen before the string table is fetched, so the lookup below is answered
    // for 1041.
    languages.setLanguage(1041);
    EXPECT_EQ(languages.getStringTable().getString("IDS_NONE"), "なし");
}

}  // namespace
}  // namespace app
