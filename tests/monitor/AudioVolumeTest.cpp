// The volume pop-up over the kit's look: what it shows when opened muted, what each button and
// the bar report, a click outside, where it hangs, its size without a background image, its
// tooltips after a language change, and the dialog units it is sized by.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <memory>
#include <utility>
#include <vector>

#include "app/LanguageIdentifier.h"
#include "app/Setup.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "app/ui/DialogUnits.h"
#include "app/ui/LevelBar.h"
#include "monitor/AudioVolumeListener.h"
#include "monitor/qt/AudioVolumeController.h"
#include "monitor/qt/QtText.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

// Keeps each report in order of arrival, so tests can check both the values and how many there
// were.
class ReportLog final : public IAudioVolumeListener {
public:
    std::vector<std::pair<int, bool>> reports;
    void onAudioVolumeChanged(int volume, bool muted) override { reports.emplace_back(volume, muted); }
};

class AudioVolumeTest : public ::testing::Test {
protected:
    // The owner covers 100 to 499 across and 100 to 399 down, so the point 150, 150 used by the
    // tests lies over it. It is shown because the outside click needs its window handle.
    AudioVolumeTest() {
        owner.setGeometry(100, 100, 400, 300);
        owner.show();
    }

    // Clicks a child of the pop-up and delivers the command it posted.
    static void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        QCoreApplication::sendPostedEvents();
    }

    // The order matters: the pop-up is given the log, the look, the texts, the settings and the
    // owner. Being declared last, it is built after them and destroyed before them.
    testing::TestTables tables{testing::kitFolder(), false};
    app::Lnf lnf{tables.folder.path() / "lnf" / "default"};
    QWidget owner;
    ReportLog log;
    AudioVolumeController popup{log, &lnf, tables.texts(), tables.setup, &owner};
};

TEST_F(AudioVolumeTest, OpenedMutedItShowsTheBarDisabledAtTheVolumeAndOnlyTheUnmuteButton) {
    popup.show(37, true, 150, 150);
    ASSERT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.levelBar()->position(), 37);
    EXPECT_FALSE(popup.levelBar()->isEnabled());
    EXPECT_TRUE(popup.unmuteButton()->isVisible());
    EXPECT_FALSE(popup.muteButton()->isVisible());
    // Opening sets the bar and the buttons but must not look like a change made by the user.
    EXPECT_TRUE(log.reports.empty());

    // Opened again unmuted, with a volume the bar bounds.
    popup.hide();
    popup.show(250, false, 150, 150);
    EXPECT_EQ(popup.levelBar()->position(), 100);
    EXPECT_TRUE(popup.levelBar()->isEnabled());
    EXPECT_FALSE(popup.unmuteButton()->isVisible());
    EXPECT_TRUE(popup.muteButton()->isVisible());
}

TEST_F(AudioVolumeTest, EachButtonSwapsTheButtonsAndReportsTheBarWithTheNewSwitch) {
    popup.show(37, true, 150, 150);
    click(popup.unmuteButton());
    // The report pairs the bar's position with the new switch, so unmuting at 37 gives 37 and
    // false. The volume itself does not move when a button is clicked.
    EXPECT_EQ(log.reports, (std::vector<std::pair<int, bool>>{{37, false}}));
    EXPECT_TRUE(popup.levelBar()->isEnabled());
    EXPECT_TRUE(popup.muteButton()->isVisible());
    EXPECT_FALSE(popup.unmuteButton()->isVisible());

    click(popup.muteButton());
    EXPECT_EQ(log.reports.back(), std::make_pair(37, true));
    EXPECT_FALSE(popup.levelBar()->isEnabled());
    EXPECT_TRUE(popup.unmuteButton()->isVisible());
}

TEST_F(AudioVolumeTest, EveryMoveOfTheBarIsReportedAtOnce) {
    popup.show(0, false, 150, 150);
    app::VerticalLevelBar& bar = *popup.levelBar();
    // Pressed at the bottom, dragged to the middle and released at the top.
    const int middle = bar.width() / 2;
    // The bar was opened at 0, so pressing at its bottom changes nothing and reports nothing. The
    // single report expected after the move is therefore the one for the middle.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(middle, bar.height() - 1));
    QTest::mouseMove(&bar, QPoint(middle, bar.height() / 2));
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports.back(), std::make_pair(bar.position(), false));
    // Pixels do not map exactly onto 0 to 100, hence the tolerance of 2 here and the loose bound
    // of 95 near the top.
    EXPECT_NEAR(bar.position(), 50, 2);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(middle, 1));
    ASSERT_EQ(log.reports.size(), 2u);
    EXPECT_GT(log.reports.back().first, 95);
    EXPECT_EQ(log.reports.back().first, bar.position());
}

TEST_F(AudioVolumeTest, AClickOutsideHidesItWithoutAReport) {
    // Opens near the owner's top left corner, so that the click at 390, 290 near the opposite
    // corner falls outside the pop-up.
    popup.show(37, false, owner.x() + 10, owner.y() + 10);
    ASSERT_TRUE(popup.isVisible());
    // Through the window system, as the operator's click comes.
    ASSERT_NE(owner.windowHandle(), nullptr);
    QTest::mouseClick(owner.windowHandle(), Qt::LeftButton, {}, QPoint(390, 290));
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(log.reports.empty());
}

TEST_F(AudioVolumeTest, ItHangsBelowTheVolumeButtonCentredOnIt) {
    QWidget button(&owner);
    button.setGeometry(300, 20, 24, 24);
    button.show();
    popup.showBelow(button, 50, false);
    const QPoint buttonOnScreen = button.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(popup.geometry().top(), buttonOnScreen.y() + 24);
    // Half the difference in width is added to the button's left edge. For a pop-up wider than 24
    // it is negative, and the pop-up starts to the left of the button.
    EXPECT_EQ(popup.geometry().left(), buttonOnScreen.x() + (24 - popup.width()) / 2);
    // Its size is the background image's.
    const QImage* background = lnf.getImage(app::lnf_ids::images::kVolumePopupBackground);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(popup.size(), background->size());
}

TEST_F(AudioVolumeTest, WithoutTheBackgroundImageItKeepsItsTemplatesSize) {
    // Without a look there is no image to take the size from, so it falls back to 120 by 68 dialog
    // units, measured in the template's font.
    AudioVolumeController bare(log, nullptr, tables.texts(), tables.setup, &owner);
    const QFont font = AudioVolumeController::templateFont();
    const app::DialogUnits units(font);
    EXPECT_EQ(bare.size(), QSize(units.x(120), units.y(68)));
    EXPECT_EQ(units.baseY(), QFontMetrics(font).height());
}

TEST_F(AudioVolumeTest, ALanguageChangeWhileHiddenRetextsTheTooltips) {
    EXPECT_EQ(popup.unmuteButton()->toolTip(), QStringLiteral("Unmute"));
    EXPECT_EQ(popup.muteButton()->toolTip(), QStringLiteral("Mute"));
    // The pop-up is never shown in this test, so the new texts must come from the notification and
    // not from the next opening.
    tables.language.setLanguage(1041);
    tables.setup.notifyListeners(app::Setup::kLanguage);
    EXPECT_EQ(popup.unmuteButton()->toolTip(), qtText(tables.texts().getString("IDS_MUTE_OFF")));
    // Without this, the comparison above would also pass if the table still answered in the first
    // language.
    EXPECT_NE(popup.unmuteButton()->toolTip(), QStringLiteral("Unmute"));
    EXPECT_NE(popup.muteButton()->toolTip(), QStringLiteral("Mute"));
}

TEST_F(AudioVolumeTest, ADestroyedPopupHearsTheSettingsNoMore) {
    auto gone = std::make_unique<AudioVolumeController>(log, &lnf, tables.texts(), tables.setup, &owner);
    const AudioVolumeController* address = gone.get();
    EXPECT_TRUE(tables.setup.hasListener(address));
    gone.reset();
    EXPECT_FALSE(tables.setup.hasListener(address));
    // The fixture's own pop-up listens to the same settings and must stay registered when the
    // other one goes.
    EXPECT_TRUE(tables.setup.hasListener(&popup));
    // If the destroyed pop-up were still registered, this would call into freed memory.
    tables.setup.notifyListeners(app::Setup::kLanguage);
}

// Conversions of given base units: each edge rounds to the nearest pixel, halves away from zero.
TEST(DialogUnits, ConvertWithTheirBaseUnitsRoundingHalvesAway) {
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height. So 2 across is 2 * 7 / 4 = 3.5 and gives 4, -2 gives -4, and 68 down is 68 * 13 / 8
    // = 110.5 and gives 111.
    const app::DialogUnits units(7, 13);
    const std::pair<int, int> xs[] = {{0, 0}, {1, 2}, {2, 4}, {3, 5}, {4, 7}, {-2, -4}, {120, 210}};
    for (const auto& [dialog, pixels] : xs) {
        EXPECT_EQ(units.x(dialog), pixels) << dialog;
    }
    const std::pair<int, int> ys[] = {{0, 0}, {1, 2}, {4, 7}, {8, 13}, {-4, -7}, {68, 111}};
    for (const auto& [dialog, pixels] : ys) {
        EXPECT_EQ(units.y(dialog), pixels) << dialog;
    }
    EXPECT_EQ(units.toPixels(QSize(120, 68)), QSize(210, 111));
    // A rectangle converts its edges, so that neighbours stay joined.
    EXPECT_EQ(units.toPixels(QRect(1, 1, 1, 1)), QRect(2, 2, 2, 1));
    // The right edge at 2 units becomes 3.5, rounded to 4, which is also where the neighbour
    // starts. The 1 is added because QRect::right() is the last pixel inside. Downwards the edges
    // 1 and 2 become 2 and 3, a height of 1, where a height converted on its own would be 2.
    EXPECT_EQ(units.toPixels(QRect(1, 1, 1, 1)).right() + 1, units.toPixels(QRect(2, 1, 1, 1)).left());
}

// Measured base units: the letters' average width rounded half up, and the font's height.
TEST(DialogUnits, MeasureTheLettersAverageWidthAndTheFontsHeight) {
    for (const QFont& font : {QFont(QStringLiteral("Tahoma"), 9), QFont(QStringLiteral("DejaVu Sans"), 14)}) {
        SCOPED_TRACE(font.family().toStdString() + " " + std::to_string(font.pointSize()));
        const QFontMetrics metrics(font);
        int letters = 0;
        // The range covers the literal's terminating zero too, which is skipped so that the sum
        // holds exactly the 52 letters.
        for (const char16_t letter : u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") {
            letters += letter != 0 ? metrics.horizontalAdvance(QChar(letter)) : 0;
        }
        const app::DialogUnits units(font);
        EXPECT_NEAR(units.baseX(), letters / 52.0, 1.0);
        EXPECT_EQ(units.baseY(), metrics.height());
        // Four units across and eight down make exactly one base unit each, so no rounding is
        // involved.
        EXPECT_EQ(units.toPixels(QSize(4, 8)), QSize(units.baseX(), units.baseY()));
    }
    EXPECT_GT(app::DialogUnits(QFont(QStringLiteral("DejaVu Sans"), 14)).x(120),
              app::DialogUnits(QFont(QStringLiteral("Tahoma"), 9)).x(120));
}

}  // namespace
}  // namespace monitor
