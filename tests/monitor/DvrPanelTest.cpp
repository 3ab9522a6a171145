// The DVR status panel over the kit's look: the columns a recorder's counts and masks give, the
// camera its motion pops up, the poll that only a visible and enabled panel posts, the alarm
// outputs by the remote-alarm right, its commands and enabling as messages to the window, the
// language, its end, and a grab of the panel for the test log.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/Setup.h"
#include "app/User.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "app/ui/Buttons.h"
#include "monitor/qt/DvrPanel.h"
#include "monitor/qt/DvrStatusIndicator.h"
#include "monitor/qt/QtText.h"
#include "seams/MainMessages.h"
#include "tests/monitor/CameraMask.h"
#include "tests/monitor/KitFolder.h"
#include "tests/monitor/PanelMessagesLog.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

namespace ids = app::lnf_ids::colors;
using Column = DvrPanel::Column;
using Log = testing::PanelMessagesLog;
using S = IndicatorState;

// Message numbers the tests compare with what the panel posts and sends. A kPopupCamera entry
// carries an index counted from 0, so camera 7 appears as 6.
constexpr std::uint32_t kFetch = messageId(MainMessage::dvrStatusRequest);
constexpr std::uint32_t kPopupCamera = messageId(MainMessage::eventPopupSiteCamera);
constexpr std::uint32_t kPopupEnable = messageId(MainMessage::eventPopupEnable);

using testing::cameras;

// Builds the panel over real texts, setup and look, with timers and messages replaced by
// recorders. Members are destroyed in reverse order, so the panel goes first, while the look, the
// tables and the log it was given are still alive. Keep the panel declared last.
class DvrPanelTest : public ::testing::Test {
protected:
    // Qt reports a child as visible only when its ancestors are shown too, so the owner is shown
    // before any panel exists. Without this the visibility checks and the fetches that depend on
    // visibility would fail.
    DvrPanelTest() {
        owner.resize(320, 520);
        owner.show();
    }

    // May be called again within one test: the new panel is constructed, then the old one is
    // destroyed by the assignment, and only then is the new one created in the owner. States,
    // pop-up choice and box of the earlier panel are gone. The tests set the authority before
    // calling this.
    void make() {
        // The one log serves as two of the parts, so posted and sent messages land in a single
        // list and their relative order can be checked. The authority comes through a callback
        // that reads the fixture's field at the time of the call.
        panel = std::make_unique<DvrPanel>(
            DvrPanel::Parts{&lnf, tables.texts(), tables.setup, log, log, [this] { return authority; }});
        panel->create(0, 310, 0, 512, &owner);
    }

    // Reads the stored state of each row, not the shown one, so the result does not change when
    // the panel is disabled.
    std::vector<S> column(Column which) const {
        std::vector<S> states;
        for (int row = 0; row < kDvrRows; ++row) {
            states.push_back(panel->indicator(which, row)->state());
        }
        return states;
    }

    // Completes a list to kDvrRows entries with the given rest, so a test spells out only its
    // leading rows. With an empty list each row gets the rest: rows({}, S::on) is a column fully
    // on.
    static std::vector<S> rows(std::vector<S> first, S rest) {
        first.resize(kDvrRows, rest);
        return first;
    }

    // Clicks the middle of the widget, then delivers the events Qt has queued, so that whatever
    // the click put off is done before the test looks at the log.
    static void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        QCoreApplication::sendPostedEvents();
    }

    // Holds the timers made during the test, which lets a test fire the poll by hand with tick()
    // instead of waiting for the interval.
    app::testing::FakeTimers timers;
    testing::TestTables tables{testing::kitFolder(), false};
    // Takes its path from the tables' folder, so it has to be declared after the tables.
    app::Lnf lnf{tables.folder.path() / "lnf" / "default"};
    QWidget owner;
    Log log;
    // Right bits handed to the panel on request. Zero holds none of them, so the remote-alarm
    // right is absent until a test sets it.
    std::uint32_t authority = 0;
    std::unique_ptr<DvrPanel> panel;
};

// Covers a recorder smaller than the panel. A row below the count is on or off by its mask bit,
// and a row past the count is not present.
TEST_F(DvrPanelTest, FourCamerasFourSensorsAndOneAlarmShowTheRestNotPresentAndDisableTheirOutputs) {
    authority = app::User::kRemoteAlarm;
    make();
    panel->setSiteInfo("Gate", "10.0.0.5", "North", "N/A", {"Door", "Yard"});
    // Camera numbers start at 1 and rows at 0: camera 2 sets the second bit and lights row 1. The
    // sensor mask below uses the same helper, so 1 and 4 light rows 0 and 3.
    panel->updateVideoLoss(4, cameras({2}));
    panel->updateMotion(4, 0);
    panel->updateSensors(4, cameras({1, 4}));
    panel->updateAlarms(1, 0x1);

    EXPECT_EQ(column(Column::videoLoss), rows({S::off, S::on, S::off, S::off}, S::notPresent));
    EXPECT_EQ(column(Column::motion), rows({S::off, S::off, S::off, S::off}, S::notPresent));
    EXPECT_EQ(column(Column::sensor), rows({S::on, S::off, S::off, S::on}, S::notPresent));
    EXPECT_EQ(column(Column::alarm), rows({S::on}, S::notPresent));
    EXPECT_EQ(panel->alarmCount(), 1);
    EXPECT_TRUE(panel->alarmOutput(0)->isEnabled());
    EXPECT_TRUE(panel->alarmOutput(0)->isChecked());
    // With a count of 1 only output 0 can be operated; the right alone does not enable a button
    // whose alarm the recorder lacks.
    for (int row = 1; row < kDvrRows; ++row) {
        EXPECT_FALSE(panel->alarmOutput(row)->isEnabled()) << row;
    }

    // Counts beyond the rows and below none.
    panel->updateVideoLoss(40, 0xFFFFFFFF);
    // A count of 40 is cut to the rows there are, so no row is left as not present.
    EXPECT_EQ(column(Column::videoLoss), rows({}, S::on));
    // A negative count acts as zero, and the set mask bits then light nothing.
    panel->updateSensors(-3, 0xFFFFFFFF);
    EXPECT_EQ(column(Column::sensor), rows({}, S::notPresent));
}

// The stored state and the shown state are separate: disabling the panel also disables its child
// indicators, which changes what they show but keeps what they hold.
TEST_F(DvrPanelTest, ADisabledIndicatorShowsNotPresentWhateverItsState) {
    make();
    panel->updateVideoLoss(4, cameras({1}));
    DvrStatusIndicator* first = panel->indicator(Column::videoLoss, 0);
    EXPECT_EQ(first->shownState(), S::on);
    panel->setEnabled(false);
    EXPECT_EQ(first->state(), S::on);
    EXPECT_EQ(first->shownState(), S::notPresent);
}

// Each case starts from motion on cameras 3 and 7 with the pop-up box checked.
TEST_F(DvrPanelTest, MotionPopsUpTheNewestCameraKeepsTheOneShownAndPostsAgainWhileItMoves) {
    struct Case {
        const char* name;
        std::uint32_t next;
        int popped;  // index of the camera posted after the second fetch
    };
    // Camera 2 was still in the first fetch, so it counts as new and beats the higher camera 7.
    // With nothing new, camera 7 is kept if it still moves; if it stopped, the choice falls to
    // camera 3, index 2.
    const Case cases[] = {
        {"camera 7 still moves and camera 2 starts", cameras({7, 2}), 1},
        {"camera 7 stopped, camera 3 still moves", cameras({3}), 2},
        {"camera 7 still moves, nothing new", cameras({3, 7}), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh panel per case, since the choice depends on the previous states and pop-up,
        // which must not carry over from the case before.
        make();
        click(panel->popupBox());
        ASSERT_TRUE(panel->popupBox()->isChecked());
        // Checking the box sends a message of its own, which would otherwise come first in the
        // comparison below.
        log.entries.clear();
        // Both cameras are new here, so the higher one wins and index 6 is posted.
        panel->updateMotion(16, cameras({3, 7}));
        panel->updateMotion(16, c.next);
        // Each fetch posts once. In the last case the same index comes twice, which shows that
        // lasting motion is posted again even when the choice does not change.
        EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::posted(kPopupCamera, 6),
                                                        Log::posted(kPopupCamera, c.popped)}));
        EXPECT_EQ(panel->popupCamera(), c.popped);
        log.entries.clear();
    }
}

// The box governs only the pop-up. The motion column still follows the second fetch, with rows 1
// and 6 on, while the choice stays at -1, meaning no camera.
TEST_F(DvrPanelTest, WithTheBoxUncheckedMotionPostsNothingAndChoosesNone) {
    make();
    panel->updateMotion(16, cameras({3, 7}));
    panel->updateMotion(16, cameras({2, 7}));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(panel->popupCamera(), -1);
    EXPECT_EQ(column(Column::motion), rows({S::off, S::on, S::off, S::off, S::off, S::off, S::on}, S::off));
}

TEST_F(DvrPanelTest, ThePollPostsAFetchOnlyWhileThePanelIsVisibleAndEnabled) {
    make();
    // The panel must make exactly one timer; the reference taken next relies on the list not being
    // empty.
    ASSERT_EQ(timers.made.size(), 1u);
    app::testing::FakeTimer& poll = *timers.made.front();
    EXPECT_EQ(poll.id(), DvrPanel::kPollTimerId);
    EXPECT_EQ(poll.interval, DvrPanel::kPollMs);

    struct Case {
        const char* name;
        bool visible;
        bool enabled;
        bool fetches;
    };
    // All four combinations, so that neither visibility nor enabling can pass for the other.
    const Case cases[] = {
        {"visible and enabled", true, true, true},
        {"hidden", false, true, false},
        {"disabled", true, false, false},
        {"hidden and disabled", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings come before the log is cleared, because enabling the panel sends messages
        // itself, among them a fetch when it is visible.
        panel->setVisible(c.visible);
        panel->setEnabled(c.enabled);
        log.entries.clear();
        // The tick has to succeed in the hidden and disabled cases too, so an empty log there
        // means the panel held the fetch back. Two ticks show that it repeats.
        ASSERT_TRUE(poll.tick());
        ASSERT_TRUE(poll.tick());
        const std::vector<Log::Entry> fetched{Log::posted(kFetch, 0), Log::posted(kFetch, 0)};
        EXPECT_EQ(log.entries, c.fetches ? fetched : std::vector<Log::Entry>{});
    }
}

TEST_F(DvrPanelTest, TheRemoteAlarmRightShowsOutputButtonsElseIndicatorsAndARestDisabledReset) {
    struct Case {
        std::uint32_t authority;
        bool buttons;
    };
    // The second case holds a different right rather than none, so any nonzero authority is not
    // enough to get the buttons.
    for (const Case c : {Case{app::User::kRemoteAlarm, true}, Case{app::User::kRemotePtz, false}}) {
        SCOPED_TRACE(c.buttons ? "with the right" : "without it");
        authority = c.authority;
        make();
        // Site and alarms arrive while the panel is disabled. Enabling it afterwards must not turn
        // on the reset button for a user without the right.
        panel->setEnabled(false);
        panel->setSiteInfo("Gate", "10.0.0.5", "", "N/A", {});
        panel->updateAlarms(2, 0x2);
        panel->setEnabled(true);
        for (int row = 0; row < kDvrRows; ++row) {
            EXPECT_EQ(panel->alarmOutput(row)->isVisible(), c.buttons) << row;
            EXPECT_EQ(panel->indicator(Column::alarm, row)->isVisible(), !c.buttons) << row;
            // The count alone decides which outputs are enabled, in both cases, even where the
            // buttons are hidden behind the indicators.
            EXPECT_EQ(panel->alarmOutput(row)->isEnabled(), row < 2) << row;
        }
        EXPECT_EQ(panel->resetButton()->isEnabled(), c.buttons);
        // Reloading needs no alarm right.
        EXPECT_TRUE(panel->reloadButton()->isEnabled());
    }
}

TEST_F(DvrPanelTest, CommandsAndEnablingReachTheWindowAsItsMessages) {
    authority = app::User::kRemoteAlarm;
    make();
    panel->setSiteInfo("Gate", "10.0.0.5", "", "N/A", {});
    // Four alarms make output 2 clickable, and the zero mask leaves it unchecked, so the first
    // click below switches it on.
    panel->updateAlarms(4, 0x0);

    click(panel->alarmOutput(2));
    click(panel->alarmOutput(2));
    click(panel->resetButton());
    click(panel->reloadButton());
    click(panel->popupBox());
    // An alarm command carries the row and the new position: row 2 gives 2, 1 and then 2, 0. The
    // reload is posted, while the other commands are sent, so the kind of each entry matters as
    // well as its order.
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{
                               Log::sent(messageId(MainMessage::alarmCommand), 2, 1),
                               Log::sent(messageId(MainMessage::alarmCommand), 2, 0),
                               Log::sent(messageId(MainMessage::alarmReset), 0, 0),
                               Log::posted(kFetch, 0),
                               Log::sent(kPopupEnable, 1, 0),
                           }));

    // Disabled: the pop-ups off; enabled while visible: a fetch at once, then the pop-ups back.
    log.entries.clear();
    // The pop-up box was left checked by the click above, and that is why enabling the panel sends
    // the value 1 again.
    panel->setEnabled(false);
    panel->setEnabled(true);
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::sent(kPopupEnable, 0), Log::sent(kFetch, 0),
                                                    Log::sent(kPopupEnable, 1)}));
    // Enabled while hidden: no fetch.
    log.entries.clear();
    // Hiding removes only the fetch; the pop-up messages still go out in both directions.
    panel->hide();
    panel->setEnabled(false);
    panel->setEnabled(true);
    EXPECT_EQ(log.entries, (std::vector<Log::Entry>{Log::sent(kPopupEnable, 0), Log::sent(kPopupEnable, 1)}));
}

// Setting the language does not reach the panel by itself; the change arrives through the setup's
// listeners. The panel must leave that list when it is destroyed, or the later notice would call
// into a dead object.
TEST_F(DvrPanelTest, ALanguageChangeRetextsTheButtonsAndADestroyedPanelHearsNoMore) {
    make();
    const QString english = panel->resetButton()->toolTip();
    EXPECT_EQ(english, qtText(tables.texts().getString("IDS_RESET_ALARMS")));
    tables.language.setLanguage(1041);
    tables.setup.notifyListeners(app::Setup::kLanguage);
    // Guards the next check: if both languages gave the same text, equality would hold even for a
    // panel that never changed its tooltip.
    EXPECT_NE(panel->resetButton()->toolTip(), english);
    EXPECT_EQ(panel->resetButton()->toolTip(), qtText(tables.texts().getString("IDS_RESET_ALARMS")));
    EXPECT_EQ(panel->reloadButton()->toolTip(), qtText(tables.texts().getString("IDS_RELOAD")));

    panel.reset();
    tables.setup.notifyListeners(app::Setup::kLanguage);  // reaches no panel
    // A panel made after the change takes its texts in the current language at creation, with no
    // notice needed.
    make();
    EXPECT_EQ(panel->reloadButton()->toolTip(), qtText(tables.texts().getString("IDS_RELOAD")));
}

// The indicators and the alarm output buttons are images alone: each row's cells name their
// column's function in the current language, the output buttons too.
TEST_F(DvrPanelTest, EveryStatusCellNamesItsColumnInEitherLanguage) {
    authority = app::User::kRemoteAlarm;
    make();
    const std::pair<Column, const char*> columns[] = {{Column::videoLoss, "IDS_VIDEO_LOSS"},
                                                      {Column::motion, "IDS_MOTION"},
                                                      {Column::sensor, "IDS_SENSOR"},
                                                      {Column::alarm, "IDS_ALARM_OUTPUT"}};
    for (const int language : {1033, 1041}) {
        SCOPED_TRACE(language);
        tables.language.setLanguage(language);
        tables.setup.notifyListeners(app::Setup::kLanguage);
        // Starts empty for each language and collects the four column names; a failed insert means
        // two columns share a name and could not be told apart.
        std::set<QString> seen;
        for (const auto& [column, key] : columns) {
            SCOPED_TRACE(key);
            const QString text = qtText(tables.texts().getString(key));
            EXPECT_FALSE(text.isEmpty());
            EXPECT_TRUE(seen.insert(text).second);
            for (int row = 0; row < kDvrRows; ++row) {
                EXPECT_EQ(panel->indicator(column, row)->toolTip(), text) << row;
            }
        }
        // The output buttons take the place of the alarm indicators for a user with the right, so
        // they need the same name.
        for (int row = 0; row < kDvrRows; ++row) {
            EXPECT_EQ(panel->alarmOutput(row)->toolTip(),
                      qtText(tables.texts().getString("IDS_ALARM_OUTPUT")))
                << row;
        }
    }
}

TEST_F(DvrPanelTest, AGrabShowsTheSiteTheNamesAndTheColumns) {
    authority = 0;
    make();
    panel->setSiteInfo("Gate", "10.0.0.5:9010", "North entrance", "Recorder 4.2",
                       {"Door", "Yard", "Lane", "Hall"});
    panel->updateVideoLoss(4, cameras({2}));
    panel->updateMotion(4, cameras({3}));
    panel->updateSensors(4, cameras({1}));
    panel->updateAlarms(1, 0x1);
    // The pixel positions below depend on the size given in make() and on the panel's layout;
    // moving the site box or its text means choosing them anew.
    const QImage grab = panel->grab().toImage();
    ASSERT_FALSE(grab.isNull());
    // Site box and background differ, and the text drew in the site box.
    const QColor background = grab.pixelColor(5, 130);
    EXPECT_EQ(background.rgb(), app::gdiColor(lnf.getColor(ids::kPanelBackground)).rgb());
    EXPECT_EQ(grab.pixelColor(294, 50).rgb(), app::gdiColor(lnf.getColor(ids::kPanelSiteBox)).rgb());
    int inked = 0;
    // Scans one pixel row across the site line and counts what differs from the box colour. More
    // than 10 of the 185 pixels must differ, which proves that text was drawn without tying the
    // test to a font's exact shapes.
    for (int x = 15; x < 200; ++x) {
        inked +=
            grab.pixelColor(x, 30).rgb() != app::gdiColor(lnf.getColor(ids::kPanelSiteBox)).rgb() ? 1 : 0;
    }
    EXPECT_GT(inked, 10) << "the site line";
    const std::filesystem::path shot = std::filesystem::path(TORVO_ARTIFACTS_DIR) / "dvr-panel.png";
    // Saving an image does not create its folder. The result is not checked, since it is also
    // false when the folder already exists.
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_TRUE(grab.save(QString::fromStdString(shot.string())));
    // Puts the image's path into the test report, where a reader can find it.
    RecordProperty("grab", shot.string());
}

}  // namespace
}  // namespace monitor
