/*
 * Checks which font set the factory gives for a language, what it falls back to when faces or the
 * private font file are missing, and that its fonts are gone once the application object is. Sets
 * are compared by pointer, so a test can tell a reused set from an equal one made again. The last
 * test needs the application destroyed, which it does in a child process so that the other tests
 * keep theirs.
 */
#include <QFontDatabase>
#include <QFontInfo>
#include <cstdlib>
#include <filesystem>

#include "app/ui/Fonts.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

// The path is only put together and nothing here creates it, so init finds no font file there.
std::filesystem::path emptyFolder() {
    return std::filesystem::temp_directory_path() / "app-fonts-none";
}

// The family that fonts are expected to have when their own face or file is missing.
QString generic() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

TEST(FontFactoryTest, LanguagesPickTheirSlotsAndMakeEachSetOnce) {
    FontFactory factory;
    factory.init(emptyFolder());
    const Fonts* western = factory.currentFonts();
    ASSERT_NE(western, nullptr);

    factory.setLanguage(1041);
    const Fonts* japanese = factory.currentFonts();
    factory.setLanguage(1041);
    // Asking for the language already set must not make a new set, and neither must coming back to
    // it after another one.
    EXPECT_EQ(factory.currentFonts(), japanese) << "made once";
    factory.setLanguage(1033);
    EXPECT_EQ(factory.currentFonts(), western);
    factory.setLanguage(1041);
    EXPECT_EQ(factory.currentFonts(), japanese);
    EXPECT_EQ(japanese->font(0)->pixelSize(), 11);
    EXPECT_EQ(japanese->font(6)->pixelSize(), 18);

    factory.setLanguage(1043);
    // 1043 has no slot of its own and shares slot 0, and with it the set made first.
    EXPECT_EQ(factory.currentSlot(), 0);
    EXPECT_EQ(factory.currentFonts(), western);

    factory.setLanguage(1031);
    const Fonts* german = factory.currentFonts();
    factory.setLanguage(1036);
    const Fonts* french = factory.currentFonts();
    // Two languages with separate slots get separate sets, even though the fonts in them are equal
    // one by one.
    EXPECT_NE(german, french);
    for (int index = 0; index < Fonts::count; ++index) {
        EXPECT_EQ(*german->font(index), *french->font(index)) << index;
    }
}

TEST(FontFactoryTest, MissingFacesAndFileFallBackToTheGenericFamily) {
    FontFactory factory;
    factory.init(emptyFolder());
    const Fonts* set = factory.currentFonts();
    ASSERT_NE(set->font(4), set->font(5)) << "two separate objects";
    for (const int index : {4, 5}) {
        EXPECT_EQ(set->font(index)->family(), generic());
        EXPECT_EQ(set->font(index)->pixelSize(), 8);
    }
    // None of the five faces is installed on the build machines.
    if (!QFontDatabase::families().contains(QStringLiteral("Segoe UI"))) {
        EXPECT_EQ(set->font(0)->family(), generic());
    }
    EXPECT_EQ(set->font(0)->pixelSize(), 12);
    EXPECT_TRUE(set->font(1)->bold());
    EXPECT_TRUE(set->font(2)->italic());
    EXPECT_TRUE(set->font(3)->bold() && set->font(3)->italic());
    // An index past the last font, which is 6, gives null.
    EXPECT_EQ(set->font(7), nullptr);
}

TEST(FontFactoryTest, PrivateFontFileGivesThePixelFamily) {
    FontFactory factory;
    factory.init(TORVO_FONT_PF7_DIR);
    const QFont* pixel = factory.currentFonts()->font(4);
    EXPECT_EQ(pixel->family(), QStringLiteral("PF Tempesta Seven"));
    // family() repeats the name that was asked for; QFontInfo tells which family was really
    // matched, so this fails if the file was not loaded.
    EXPECT_EQ(QFontInfo(*pixel).family(), QStringLiteral("PF Tempesta Seven"));
}

// The factory's fonts go before the application object does, so a program that made fonts
// ends cleanly: run in a child process of this binary, which ends its application first.
TEST(FontTeardown, ProgramThatMadeFontsEndsCleanly) {
    // The child takes this branch and never returns from it: exit code 0 needs a set that was made
    // and is gone after the application, anything else gives 3.
    if (std::getenv("TORVO_FONTS_CHILD") != nullptr) {
        FontFactory& factory = FontFactory::getInstance();
        factory.init(TORVO_FONT_PF7_DIR);
        factory.setLanguage(1041);
        const bool made = factory.currentFonts() != nullptr;
        testing::ControlsTestEnvironment::destroyApplication();
        std::exit(made && factory.currentFonts() == nullptr ? 0 : 3);
    }
    setenv("TORVO_FONTS_CHILD", "1", 1);
    const testing::CommandResult child = testing::runCommand(
        {"/proc/self/exe", "--gtest_filter=FontTeardown.ProgramThatMadeFontsEndsCleanly"});
    // Without this, a repeated run of the test in this process would take the child's branch and
    // exit.
    unsetenv("TORVO_FONTS_CHILD");
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

}  // namespace
}  // namespace app
