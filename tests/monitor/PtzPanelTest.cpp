// The PTZ panel over the kit's look, its buttons' timers ticked by hand: a click, a hold, a hold
// that leaves the button and a press that leaves before the first tick; the preset menus and
// the label dialog; enabling; the texts; and a grab of the panel for the test log.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/lnf/Lnf.h"
#include "app/ui/Buttons.h"
#include "app/ui/PopupMenu.h"
#include "monitor/qt/PtzPanel.h"
#include "monitor/qt/PtzPresetLabelDialog.h"
#include "monitor/qt/QtText.h"
#include "seams/MainMessages.h"
#include "tests/monitor/KitFolder.h"
#include "tests/monitor/PanelMessagesLog.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using Log = testing::PanelMessagesLog;

// Works a real panel with simulated mouse events and checks the messages it sends to its log. The
// timers are fakes that tick only when a test says so, and the preset menu and the label dialog
// are replaced by hooks that note what they were given and return a prepared answer. A test
// therefore sets the answers first, then presses a button, then reads the log. Language tests
// change the language and notify the setup's listeners, after which the tooltips must follow.
constexpr std::uint32_t kPtz = messageId(MainMessage::ptzCommand);
constexpr std::uint32_t kLabels = messageId(MainMessage::ptzPresetLabels);
// Steering commands follow the button numbers from 288 on in the tests below: 290 sends command 2
// and 296 sends command 8.
constexpr int kUp = 290;
constexpr int kZoomIn = 296;

class PtzPanelTest : public ::testing::Test {
protected:
    PtzPanelTest() {
        owner.resize(320, 520);
        owner.show();
        panel.create(0, 310, 0, 512, &owner);
        // Stands in for the popup menu: it notes the item texts and returns the index in choice at
        // once. The hook reads the member when it is called, so a test can change the answer
        // between two presses.
        panel.trackMenu = [this](app::PopupMenu& menu, QPoint) {
            for (int i = 0; i < menu.count(); ++i) {
                menuTexts.push_back(menu.getItem(i, true)->text.toStdString());
            }
            return choice;
        };
        // Notes the zero-based preset index with the label offered, as in "4:Old".
        panel.askLabel = [this](int index, const std::string& label) {
            asked.push_back(std::to_string(index) + ":" + label);
            return typed;
        };
    }

    // The button's timer, made at its first press.
    app::testing::FakeTimer& timerOf(QWidget* button) {
        // Takes the first running timer without looking at the button, so it fits only while a
        // single button is held, and only after the press.
        for (app::testing::FakeTimer* timer : timers.made) {
            if (timer->isActive()) {
                return *timer;
            }
        }
        ADD_FAILURE() << "no running timer for " << button->objectName().toStdString();
        // The failure is already recorded; a static timer gives the caller a valid reference, so
        // the test can go on to its end.
        static app::testing::FakeTimer none(0);
        return none;
    }
    static void press(QWidget* button) { QTest::mousePress(button, Qt::LeftButton, {}, centre(button)); }
    static void release(QWidget* button, QPoint at) { QTest::mouseRelease(button, Qt::LeftButton, {}, at); }
    static QPoint centre(QWidget* button) { return {button->width() / 2, button->height() / 2}; }
    // The pointer leaves the held button.
    static void slideOff(QWidget* button) {
        const QPoint outside(button->width() + 30, button->height() / 2);
        // The event's own button is none because a move changes no button, while the left one is
        // listed as still held. That makes it a drag off the button and not mere hovering.
        QMouseEvent move(QEvent::MouseMove, outside, button->mapToGlobal(outside), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        // Delivered before the call returns, so the log can be checked right after it.
        QCoreApplication::sendEvent(button, &move);
    }

    // The order of the members matters. The fake timers exist before the panel and outlast it, and
    // so do the look, the tables and the log it is given. The owner also precedes the panel, so
    // the panel is destroyed first and is no longer the owner's child when the owner goes.
    app::testing::FakeTimers timers;
    testing::TestTables tables{testing::kitFolder(), false};
    app::Lnf lnf{tables.folder.path() / "lnf" / "default"};
    QWidget owner;
    Log log;
    PtzPanel panel{PtzPanel::Parts{&lnf, tables.texts(), tables.setup, log}};
    // -1 means the menu was closed without a choice.
    int choice = -1;
    // No value means the dialog was cancelled, which differs from an empty label.
    std::optional<std::string> typed;
    std::vector<std::string> menuTexts;
    std::vector<std::string> asked;
};

TEST_F(PtzPanelTest, AClickUnderOneTickMovesOneStep) {
    QWidget* up = panel.button(kUp);
    press(up);
    // The press alone sends nothing, since it may still become a click or a hold.
    EXPECT_TRUE(log.entries.empty());
    release(up, centre(up));
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::sent(kPtz, 0x2)}));
}

TEST_F(PtzPanelTest, AHoldStartsAtTheFirstTickAndStopsOnReleaseWithNothingBetween) {
    QWidget* up = panel.button(kUp);
    press(up);
    app::testing::FakeTimer& timer = timerOf(up);
    EXPECT_EQ(timer.interval, 200);
    // Only the first of the five ticks may add a word; the others keep the movement going in
    // silence.
    for (int tick = 0; tick < 5; ++tick) {
        ASSERT_TRUE(timer.tick());
    }
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::sent(kPtz, 0x10002)}));
    release(up, centre(up));
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::sent(kPtz, 0x10002), Log::sent(kPtz, 0x20002)}));
    EXPECT_FALSE(timer.isActive());
}

TEST_F(PtzPanelTest, AHoldThatLeavesStopsOnTheLeaveAndTheReleaseSendsNothing) {
    QWidget* zoomIn = panel.button(kZoomIn);
    press(zoomIn);
    ASSERT_TRUE(timerOf(zoomIn).tick());
    slideOff(zoomIn);
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::sent(kPtz, 0x10008), Log::sent(kPtz, 0x20008)}));
    // Qt sends the release to the button that took the press, even when the pointer is outside it,
    // so the panel has to ignore this one itself.
    release(zoomIn, QPoint(zoomIn->width() + 30, 1));
    EXPECT_EQ(log.entries.size(), 2u);
}

TEST_F(PtzPanelTest, APressThatLeavesBeforeTheFirstTickSendsNothing) {
    QWidget* up = panel.button(kUp);
    press(up);
    slideOff(up);
    release(up, QPoint(up->width() + 30, 1));
    EXPECT_TRUE(log.entries.empty());
    // Accepts both a panel that never made a timer and one that made it and stopped it on the
    // leave.
    EXPECT_TRUE(timers.made.empty() || !timers.made.front()->isActive());
}

TEST_F(PtzPanelTest, SettingPresetFiveAsksItsLabelAndSendsItWithTheCommand) {
    panel.setPresetLabels({"Door", "Yard", "Lane", "Hall", "Old"});
    // Index 4 is the fifth preset: the menu shows it as "5.Old", while the label hook and the
    // command word use the zero-based 4.
    choice = 4;
    typed = "Gate";
    press(panel.button(PtzPanel::kSetPreset));
    EXPECT_EQ(menuTexts, (std::vector<std::string>{"1.Door", "2.Yard", "3.Lane", "4.Hall", "5.Old"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"4:Old"}));
    // The labels are requested before the menu opens. In 0x4000E the high half is the preset index
    // 4 and the low half the command 0xE for setting.
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::sent(kLabels, 0), Log::sent(kPtz, 0x4000E, 1)}));
    EXPECT_EQ(log.labels, (std::vector<std::string>{"Gate"}));

    // Cancelled in the dialog, or in the menu: nothing after the label refresh.
    log.entries.clear();
    typed.reset();
    // The choice is still 4, so the menu is answered and the dialog is the one that cancels. The
    // next press cancels in the menu and never reaches the dialog.
    press(panel.button(PtzPanel::kSetPreset));
    choice = -1;
    press(panel.button(PtzPanel::kSetPreset));
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::sent(kLabels, 0), Log::sent(kLabels, 0)}));
    // One question from the first press and one from the cancelled dialog.
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(PtzPanelTest, MovingToPresetOneSendsItsCommandWithoutALabel) {
    panel.setPresetLabels(std::vector<std::string>(16, "p"));
    choice = 0;
    press(panel.button(PtzPanel::kMovePreset));
    // Index 0 leaves the high half empty, so the word is just the command 0xF for moving.
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::sent(kLabels, 0), Log::sent(kPtz, 0xF, 0)}));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(menuTexts.size(), 16u);
}

TEST_F(PtzPanelTest, TheLabelDialogNamesThePresetAndTakesSixteenCharacters) {
    PtzPresetLabelDialog dialog(4, "Old", tables.texts(), &panel);
    QString caption = qtText(tables.texts().getString("IDS_PTZ_PRESET_WITH_ID"));
    // The dialog takes the zero-based index 4 but shows 5, put in place of the %d in the text.
    EXPECT_EQ(dialog.windowTitle(), caption.replace(QStringLiteral("%d"), QStringLiteral("5")));
    EXPECT_EQ(dialog.edit()->text(), QStringLiteral("Old"));
    // Emptied first, because the three characters of "Old" would count towards the limit.
    dialog.edit()->clear();
    // Real key presses go through the edit's limit: of 26 letters the first 16, A to P, remain.
    QTest::keyClicks(dialog.edit(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(dialog.label(), "ABCDEFGHIJKLMNOP");
}

TEST_F(PtzPanelTest, ClearEmptiesTheLabelsAndDisablingDisablesEveryButton) {
    panel.setPresetLabels({"Door", "Yard"});
    panel.clear();
    // The number of presets stays; only their texts go, so two labels become two empty ones.
    EXPECT_EQ(panel.presetLabels(), (std::vector<std::string>{"", ""}));
    panel.setEnabled(false);
    // The button numbers run without a gap from the first steering button to the move button, so
    // the loop can count through them.
    for (int id = PtzPanel::kFirstSteering; id <= PtzPanel::kMovePreset; ++id) {
        EXPECT_FALSE(panel.button(id)->isEnabled()) << id;
    }
    panel.setEnabled(true);
    for (int id = PtzPanel::kFirstSteering; id <= PtzPanel::kMovePreset; ++id) {
        EXPECT_TRUE(panel.button(id)->isEnabled()) << id;
    }
}

TEST_F(PtzPanelTest, ALanguageChangeRetextsThePresetTooltips) {
    const QString english = panel.button(PtzPanel::kSetPreset)->toolTip();
    tables.language.setLanguage(1041);
    // Changing the language doesn't retext the panel by itself; it reads its texts again when the
    // setup reports the change.
    tables.setup.notifyListeners(app::Setup::kLanguage);
    // Without this check, a tooltip and a text that both stayed in English would still match each
    // other.
    EXPECT_NE(panel.button(PtzPanel::kSetPreset)->toolTip(), english);
    EXPECT_EQ(panel.button(PtzPanel::kSetPreset)->toolTip(),
              qtText(tables.texts().getString("IDS_SET_PRESET")));
    EXPECT_EQ(panel.button(PtzPanel::kMovePreset)->toolTip(),
              qtText(tables.texts().getString("IDS_MOVE_TO_PRESET")));
}

// The buttons are images alone: each names its function in the current language, and no two
// name the same one.
TEST_F(PtzPanelTest, EveryButtonNamesItsFunctionInEitherLanguage) {
    const std::pair<int, const char*> buttons[] = {
        {288, "IDS_PTZ_LEFT"},     {289, "IDS_PTZ_RIGHT"},      {290, "IDS_PTZ_UP"},
        {291, "IDS_PTZ_DOWN"},     {292, "IDS_PTZ_LEFT_UP"},    {293, "IDS_PTZ_LEFT_DOWN"},
        {294, "IDS_PTZ_RIGHT_UP"}, {295, "IDS_PTZ_RIGHT_DOWN"}, {296, "IDS_PTZ_ZOOM_IN"},
        {297, "IDS_PTZ_ZOOM_OUT"}, {298, "IDS_PTZ_FOCUS_NEAR"}, {299, "IDS_PTZ_FOCUS_FAR"},
        {300, "IDS_SET_PRESET"},   {301, "IDS_MOVE_TO_PRESET"},
    };
    std::map<int, QString> english;
    // The identifiers are the Windows ones for US English and Japanese. English has to come first,
    // as the second pass compares with the tips it stored.
    for (const int language : {1033, 1041}) {
        SCOPED_TRACE(language);
        tables.language.setLanguage(language);
        tables.setup.notifyListeners(app::Setup::kLanguage);
        // Made anew for each language, since names need to be unique only within one.
        std::set<QString> seen;
        for (const auto& [id, key] : buttons) {
            SCOPED_TRACE(key);
            const std::string& text = tables.texts().getString(key);
            EXPECT_FALSE(text.empty());
            const QString tip = panel.button(id)->toolTip();
            EXPECT_EQ(tip, qtText(text));
            // The insertion reports false when the same tip was seen on an earlier button.
            EXPECT_TRUE(seen.insert(tip).second) << "named twice: " << text;
            if (language == 1033) {
                english[id] = tip;
            } else {
                // A text left untranslated would equal its English one and fail here.
                EXPECT_NE(tip, english[id]);
            }
        }
    }
}

TEST_F(PtzPanelTest, AGrabShowsTheSiteAndThePad) {
    panel.setSiteInfo("Gate", "10.0.0.5:9010", "North entrance", "Camera 3");
    const QImage grab = panel.grab().toImage();
    ASSERT_FALSE(grab.isNull());
    const std::filesystem::path shot = std::filesystem::path(TORVO_ARTIFACTS_DIR) / "ptz-panel.png";
    // Saving an image doesn't create folders, so they have to exist first.
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_TRUE(grab.save(QString::fromStdString(shot.string())));
    // Puts the path into the test report, so that the picture can be found and looked at; the test
    // itself doesn't judge what is drawn.
    RecordProperty("grab", shot.string());
}

}  // namespace
}  // namespace monitor
