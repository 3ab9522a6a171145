#include <QFontDatabase>
#include <QFontInfo>
#include <filesystem>

#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

std::filesystem::path emptyFolder() {
    return std::filesystem::temp_directory_path() / "app-fonts-none";
}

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
    EXPECT_EQ(factory.currentFonts(), japanese) << "made once";
    factory.setLanguage(1033);
    EXPECT_EQ(factory.currentFonts(), western);
    factory.setLanguage(1041);
    EXPECT_EQ(factory.currentFonts(), japanese);
    EXPECT_EQ(japanese->font(0)->pixelSize(), 11);
    EXPECT_EQ(japanese->font(6)->pixelSize(), 18);

    factory.setLanguage(1043);
    EXPECT_EQ(factory.currentSlot(), 0);
    EXPECT_EQ(factory.currentFonts(), western);

    factory.setLanguage(1031);
    const Fonts* german = factory.currentFonts();
    factory.setLanguage(1036);
    const Fonts* french = factory.currentFonts();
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
    EXPECT_EQ(set->font(7), nullptr);
}

#ifdef TORVO_FONT_PF7_DIR
TEST(FontFactoryTest, PrivateFontFileGivesThePixelFamily) {
    FontFactory factory;
    factory.init(TORVO_FONT_PF7_DIR);
    const QFont* pixel = factory.currentFonts()->font(4);
    EXPECT_EQ(pixel->family(), QStringLiteral("PF Tempesta Seven"));
    EXPECT_EQ(QFontInfo(*pixel).family(), QStringLiteral("PF Tempesta Seven"));
}
#endif

// Two screens side by side, the left one primary, unless told otherwise.
class FixedScreens final : public IScreenProvider {
public:
    explicit FixedScreens(std::vector<ScreenEntry> entries, int* builds = nullptr)
        : _entries(std::move(entries)), _builds(builds) {}
    std::vector<ScreenEntry> screens() const override {
        if (_builds != nullptr) {
            ++*_builds;
        }
        return _entries;
    }
    QRect frameOf(const QWidget& window) const override { return window.geometry(); }
    void moveWindow(QWidget& window, QPoint topLeft) const override { window.move(topLeft); }

private:
    std::vector<ScreenEntry> _entries;
    int* _builds;
};

std::vector<ScreenEntry> twoScreens() {
    return {ScreenEntry{QRect(0, 0, 1920, 1080), true}, ScreenEntry{QRect(1920, 0, 1280, 1024), false}};
}

TEST(MultiMonitorTest, CentresOnTheChosenScreen) {
    MultiMonitor monitors(std::make_unique<FixedScreens>(twoScreens()));
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    monitors.moveTo(window, monitors.monitors()[1]);
    EXPECT_EQ(window.pos(), QPoint(2360, 362));
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_EQ(MultiMonitor::getBounds(*monitors.getPrimary()), QRect(0, 0, 1920, 1080));
}

TEST(MultiMonitorTest, WindowBelongsToTheScreenHoldingMostOfItElseTheNearest) {
    MultiMonitor monitors(std::make_unique<FixedScreens>(twoScreens()));
    const ScreenEntry* left = &monitors.monitors()[0];
    const ScreenEntry* right = &monitors.monitors()[1];
    struct Case {
        QRect frame;
        const ScreenEntry* expected;
    };
    const Case cases[] = {
        {QRect(1800, 100, 400, 300), right},   // 280 of 400 on the right
        {QRect(1700, 100, 400, 300), left},    // 220 on the left
        {QRect(3400, 100, 100, 100), right},   // off to the right
        {QRect(-500, 500, 100, 100), left},    // off to the left
        {QRect(2000, 1100, 100, 100), right},  // below the right one, nearer to it
    };
    for (const Case& each : cases) {
        QWidget window;
        window.setGeometry(each.frame);
        EXPECT_EQ(monitors.getMonitorOf(&window), each.expected) << each.frame.x() << "," << each.frame.y();
    }
    EXPECT_EQ(monitors.getMonitorOf(nullptr), left);
}

TEST(MultiMonitorTest, WithoutAPrimaryTheListIsBuiltOnceMoreThenNull) {
    int builds = 0;
    MultiMonitor monitors(std::make_unique<FixedScreens>(
        std::vector<ScreenEntry>{ScreenEntry{QRect(0, 0, 800, 600), false}}, &builds));
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(monitors.getPrimary(), nullptr);
    EXPECT_EQ(builds, 2);
}

TEST(MultiMonitorTest, QtScreensListThePrimary) {
    MultiMonitor monitors(std::make_unique<QtScreenProvider>());
    ASSERT_FALSE(monitors.monitors().empty());
    ASSERT_NE(monitors.getPrimary(), nullptr);
    EXPECT_EQ(monitors.getPrimary()->geometry, QGuiApplication::primaryScreen()->geometry());
}

}  // namespace
}  // namespace app
