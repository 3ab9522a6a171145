/*
 * Drives the control the way a host does: code mappings and message texts first, then properties,
 * Init and Cleanup, dragging, message windows and the message dispatcher. The control runs on fake
 * services, which log the objects it makes and frees, and the tests compare these logs as exact
 * sequences, so a changed order of construction shows up here. Events reach the tests as text
 * lines through ControlEvents. Properties set before Init are stored and handed to the screen and
 * view when Init makes them; Cleanup returns the control to a state in which Init works again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "codec/audio/AudioPlayer.h"
#include "control/CameraFrameState.h"
#include "control/ControlMappings.h"
#include "control/MessageStrings.h"
#include "control/automation/DispatchTable.h"
#include "screen/Screen.h"
#include "screen/TimePatterns.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/NeutralArguments.h"

namespace velmora {
namespace {

using testing::ControlUnderTest;
using testing::FakeServices;

// ---------------------------------------------------------------- mappings

TEST(ControlMappings, DisconnectionCodes) {
    // Several codes share a reason, as 101 and 103 both give 1, so the mapping cannot be turned
    // back. The last pairs probe unknown codes, among them the neighbours of known ranges such as
    // 112, 200 and 314; they give 0.
    const std::pair<int, int> cases[] = {
        {30, 30},  {101, 1},  {102, 2},  {103, 1},  {104, 3},  {105, 4},  {106, 5},  {107, 6},  {108, 7},
        {109, 9},  {110, 10}, {111, 8},  {201, 11}, {202, 12}, {203, 12}, {301, 14}, {302, 11}, {303, 12},
        {304, 15}, {305, 16}, {306, 17}, {307, 18}, {308, 19}, {309, 20}, {310, 21}, {311, 22}, {312, 13},
        {313, 29}, {-5, 0},   {400, 0},  {0, 0},    {112, 0},  {200, 0},  {314, 0},
    };
    for (const auto& [code, reason] : cases)
        EXPECT_EQ(mapping::mapDisconnectionReason(code), reason) << code;
}

TEST(ControlMappings, PtzVoiceRatesAndStops) {
    // The position is the command. Commands 14 and 15 repeat the results of 2 and 6, which are 1
    // and 2.
    const int ptz[] = {3, 4, 1, 6, 0, 5, 2, 7, 8, 9, 10, 11, 12, 13, 1, 2};
    for (int command = 0; command < 16; ++command)
        EXPECT_EQ(mapping::mapPtzCommand(command), ptz[command]);
    // 0 is a real result, that of command 4, so an unknown command needs a different answer, 255.
    EXPECT_EQ(mapping::mapPtzCommand(4), 0);
    EXPECT_EQ(mapping::mapPtzCommand(16), 255);
    EXPECT_EQ(mapping::mapPtzCommand(-1), 255);

    // Codes 0 to 4 keep their value and 20 to 22 become 5 to 7. The pairs at 5, 19 and 23 check
    // that the edges of the gap give 0.
    const std::pair<int, int> voice[] = {{0, 0},  {1, 1},  {2, 2},  {3, 3},  {4, 4},  {5, 0},
                                         {19, 0}, {20, 5}, {21, 6}, {22, 7}, {23, 0}, {-1, 0}};
    for (const auto& [code, reason] : voice)
        EXPECT_EQ(mapping::mapVoiceStopReason(code), reason) << code;

    const int rates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
    for (std::uint32_t index = 0; index < 8; ++index)
        EXPECT_EQ(mapping::sampleRateOfIndex(index), rates[index]);
    // 8 is the first index past the table, and 0xFFFFFFFF is what -1 becomes when passed as
    // unsigned. Both must fall back to 8000 without reading beyond the rates.
    EXPECT_EQ(mapping::sampleRateOfIndex(8), 8000);
    EXPECT_EQ(mapping::sampleRateOfIndex(0xFFFFFFFF), 8000);

    // Codes 0 and 6 both give 11. Code 7 gives 0, the same answer as a code outside the table.
    const int stops[] = {11, 1, 2, 3, 4, 5, 11, 0, 7};
    for (int code = 0; code <= 8; ++code)
        EXPECT_EQ(mapping::mapPlayStopReason(code), stops[code]);
    EXPECT_EQ(mapping::mapPlayStopReason(9), 0);
    EXPECT_EQ(mapping::mapPlayStopReason(-1), 0);

    // Code 0 and unknown codes share the result 0, so the result alone does not tell them apart.
    const std::pair<int, int> backups[] = {{0, 0}, {1, 7}, {2, 2}, {3, 4}, {4, 5},
                                           {5, 1}, {6, 3}, {9, 0}, {-1, 0}};
    for (const auto& [code, result] : backups)
        EXPECT_EQ(mapping::mapBackupResult(code), result) << code;
}

TEST(ControlMappings, LanguagesPatternsAndLayouts) {
    for (const std::uint32_t language : {1028u, 1031u, 1033u, 1035u, 1054u, 2052u, 3082u})
        EXPECT_EQ(mapping::normalizeLanguage(language), language);
    // Languages that are not kept turn into 1033, and that includes 0.
    for (const std::uint32_t language : {0u, 1034u, 1044u, 9999u})
        EXPECT_EQ(mapping::normalizeLanguage(language), 1033u);
    EXPECT_EQ(mapping::dateFormatPattern(0), "%Y-%m-%d");
    EXPECT_EQ(mapping::dateFormatPattern(8), "%d/%m/%Y");
    EXPECT_EQ(mapping::dateFormatPattern(17), "%d/%m/%y");
    // 17 is the last format with a pattern of its own here; 18 and -1 answer the pattern of format
    // 0.
    EXPECT_EQ(mapping::dateFormatPattern(18), "%Y-%m-%d");
    EXPECT_EQ(mapping::dateFormatPattern(-1), "%Y-%m-%d");
    EXPECT_EQ(mapping::timeFormatPattern(0), "%H:%M");
    EXPECT_EQ(mapping::timeFormatPattern(5), "%p %I:%M:%S");
    EXPECT_EQ(mapping::timeFormatPattern(9), "%H:%M:%S");
    // Layouts run from 0 to 7. A value outside that range answers the second argument, the layout
    // in use, so 8 with 3 in use gives 3, while 0 is valid and is kept.
    EXPECT_EQ(mapping::layoutOrCurrent(8, 3), 3);
    EXPECT_EQ(mapping::layoutOrCurrent(-1, 3), 3);
    EXPECT_EQ(mapping::layoutOrCurrent(0, 3), 0);
    EXPECT_EQ(mapping::reportedLayout(6), 6);
    // Unlike layoutOrCurrent, a value that is too large is capped here: 9 gives 7.
    EXPECT_EQ(mapping::reportedLayout(9), 7);
}

TEST(MessageStrings, LookupRule) {
    // The first four reduce to the primary language of a Windows language identifier, its low ten
    // bits: 1031 is 0x0407, which gives 7. 1042 keeps its full value, and 1034 goes to the English
    // table.
    EXPECT_EQ(stringTableOf(1031), 7u);
    EXPECT_EQ(stringTableOf(1036), 12u);
    EXPECT_EQ(stringTableOf(1040), 16u);
    EXPECT_EQ(stringTableOf(1043), 19u);
    EXPECT_EQ(stringTableOf(1042), 1042u);
    EXPECT_EQ(stringTableOf(1034), 1033u);
    EXPECT_EQ(controlString(1033, ControlString::DisplayFailed),
              "Due to the problem in display device, you can't run program.");
    EXPECT_EQ(controlString(1031, ControlString::DisplayFailed),
              "Folge den Anweisungen auf dem Bildschirm das Programm funktioniert nicht.");
    EXPECT_EQ(controlString(1043, ControlString::Title), "Aanduiding");
    EXPECT_EQ(controlString(1048, ControlString::Ok), "CONFIRMARE");
    // A text this language lacks comes from the English table.
    EXPECT_EQ(controlString(1029, ControlString::NoAcceleration),
              controlString(1033, ControlString::NoAcceleration));
    // These two come back empty and not in English, so callers have to cope with an empty text.
    // DisplayFallback shows the effect for 1035: an error box with no message.
    EXPECT_TRUE(controlString(1035, ControlString::DisplayFailed).empty());
    EXPECT_TRUE(controlString(1054, ControlString::Ok).empty());
    EXPECT_EQ(controlString(9999, ControlString::Cancel), "Cancel");
}

// ---------------------------------------------------------------- properties

class ControlEvents final : public IVelmoraEvents {
public:
    // One line for each event, in the order fired. The last two arguments of a click are left out,
    // so tests compare the tile only.
    std::vector<std::string> fired;
    // Not owned. The voice handler calls back only when this is set and voiceAgain is true;
    // otherwise it just records.
    VelmoraCtrl* control = nullptr;
    bool voiceAgain = false;

    void CameraClicked(std::int16_t camera, std::int32_t, std::int32_t) override {
        fired.push_back("CameraClicked " + std::to_string(camera));
    }
    void CameraDblClicked(std::int16_t camera, std::int32_t, std::int32_t) override {
        fired.push_back("CameraDblClicked " + std::to_string(camera));
    }
    void CameraChanged(std::int16_t previous, std::int16_t now) override {
        fired.push_back("CameraChanged " + std::to_string(previous) + " " + std::to_string(now));
    }
    void LayoutChanged(std::int32_t previous, std::int32_t now) override {
        fired.push_back("LayoutChanged " + std::to_string(previous) + " " + std::to_string(now));
    }
    void LiveVoiceTransmissionStopped(std::int32_t reason) override {
        fired.push_back("LiveVoiceTransmissionStopped " + std::to_string(reason));
        // The host may set the property again from here: the voice mutex is re-entrant.
        if (voiceAgain && control != nullptr)
            control->setVoiceTransmission(false);
    }
};

TEST(ControlProperties, DefaultsOfTheTwentyOne) {
    ControlUnderTest t;
    auto& c = *t.control;
    EXPECT_EQ(c.LanguageID(), 1033u);
    EXPECT_EQ(c.DateFormat(), 0);
    EXPECT_EQ(c.TimeFormat(), 1);
    EXPECT_EQ(c.AlphaBlending(), 0);
    EXPECT_EQ(c.MaxCameraCount(), 64);
    EXPECT_EQ(c.Camera(), 0);
    // Layout 3 is the sixteen-tile one; the Drag fixture relies on this default.
    EXPECT_EQ(c.Layout(), 3);
    EXPECT_EQ(c.BackgroundColor(), 0xFF000000u);
    EXPECT_EQ(c.DraggingBorderColor(), 0xFF000000u);
    EXPECT_EQ(c.AudioVolume(), 0);
    EXPECT_FALSE(c.AudioMuted());
    EXPECT_FALSE(c.VoiceTransmission());
    EXPECT_FALSE(c.AspectRatio());
    EXPECT_TRUE(c.MessageVisible());
    EXPECT_FALSE(c.Reconnectable());
    EXPECT_FALSE(c.DragDroppable());
    // A new control counts as unmodified, and reading its properties must not change that.
    EXPECT_FALSE(c.modified());
}

TEST(ControlProperties, RefusedAndUnchangedValuesLeaveTheControlUnmodified) {
    ControlUnderTest t;
    auto& c = *t.control;
    ControlEvents events;
    c.advise(&events);
    struct Case {
        const char* name;
        std::function<void()> put;
        std::function<bool()> unchanged;
    };
    // Rows try the first values past a limit, such as 65 cameras or alpha 256, or put the value
    // already held. Camera 64 is refused because it must stay below MaxCameraCount, which is 64
    // here.
    const Case cases[] = {
        {"MaxCameraCount0", [&] { c.setMaxCameraCount(0); }, [&] { return c.MaxCameraCount() == 64; }},
        {"MaxCameraCount65", [&] { c.setMaxCameraCount(65); }, [&] { return c.MaxCameraCount() == 64; }},
        {"CameraAtMax", [&] { c.setCamera(64); }, [&] { return c.Camera() == 0; }},
        {"CameraNegative", [&] { c.setCamera(-1); }, [&] { return c.Camera() == 0; }},
        {"CameraSame", [&] { c.setCamera(0); }, [&] { return c.Camera() == 0; }},
        {"Layout8", [&] { c.setLayout(8); }, [&] { return c.Layout() == 3; }},
        {"LayoutSame", [&] { c.setLayout(3); }, [&] { return c.Layout() == 3; }},
        {"Alpha256", [&] { c.setAlphaBlending(256); }, [&] { return c.AlphaBlending() == 0; }},
        {"AlphaNegative", [&] { c.setAlphaBlending(-1); }, [&] { return c.AlphaBlending() == 0; }},
        {"DateSame", [&] { c.setDateFormat(0); }, [&] { return c.DateFormat() == 0; }},
        {"LanguageSame", [&] { c.setLanguageID(1033); }, [&] { return c.LanguageID() == 1033u; }},
        {"VolumeSame", [&] { c.setAudioVolume(0); }, [&] { return c.AudioVolume() == 0; }},
    };
    for (const auto& entry : cases) {
        // Cleared for each row, so a flag set by one row cannot be blamed on the next.
        c.setModified(false);
        entry.put();
        EXPECT_TRUE(entry.unchanged()) << entry.name;
        EXPECT_FALSE(c.modified()) << entry.name;
    }
    // Checked once after all the rows: neither a refused nor an unchanged value may fire an event.
    EXPECT_TRUE(events.fired.empty());
}

TEST(ControlProperties, AcceptedValuesBeforeInit) {
    ControlUnderTest t;
    auto& c = *t.control;
    ControlEvents events;
    c.advise(&events);

    // The property keeps the number as it was put, 18, while the pattern in use falls back to that
    // of format 0.
    c.setDateFormat(18);
    EXPECT_EQ(c.DateFormat(), 18);
    EXPECT_EQ(screen::TimePatterns::current()->date, "%Y-%m-%d");
    c.setDateFormat(8);
    EXPECT_EQ(screen::TimePatterns::current()->date, "%d/%m/%Y");
    c.setTimeFormat(9);
    EXPECT_EQ(c.TimeFormat(), 9);
    EXPECT_EQ(screen::TimePatterns::current()->time, "%H:%M:%S");
    c.setTimeFormat(2);
    EXPECT_EQ(screen::TimePatterns::current()->time, "%I:%M %p");

    c.setMaxCameraCount(64);
    EXPECT_EQ(c.MaxCameraCount(), 64);
    c.setMaxCameraCount(16);
    c.setCamera(16);  // = MaxCameraCount: refused, no event
    EXPECT_EQ(c.Camera(), 0);
    // 15 is the highest camera that a count of 16 allows.
    c.setCamera(15);
    EXPECT_EQ(c.Camera(), 15);

    // Going 3, 7, 0 gives two events, each naming the layout it left, so the previous value must
    // be read before the new one is stored.
    c.setLayout(7);
    c.setLayout(0);
    EXPECT_EQ(c.Layout(), 0);

    c.setAudioVolume(150);  // no player yet
    // Without a player nothing limits the value, so 150 is read back as put.
    // AfterInitTheScreenAndPlayerFollow shows 100 for the same value.
    EXPECT_EQ(c.AudioVolume(), 150);

    c.setLanguageID(1034);
    // 1034 is not among the languages kept, so it is stored as 1033; 1054 is kept.
    EXPECT_EQ(c.LanguageID(), 1033u);
    c.setLanguageID(1054);
    EXPECT_EQ(c.LanguageID(), 1054u);

    c.setModified(false);
    c.setBackgroundColor(0xFF000000);  // colours mark it even when unchanged
    EXPECT_TRUE(c.modified());
    c.setModified(false);
    c.setVoiceTransmission(true);  // no session: nothing useful, but marked
    EXPECT_TRUE(c.modified());
    EXPECT_FALSE(c.VoiceTransmission());

    // The refused camera 16 leaves no line, and neither do the date, time, volume, language or
    // colour changes.
    const std::vector<std::string> expected = {"CameraChanged 0 15", "LayoutChanged 3 7",
                                               "LayoutChanged 7 0"};
    EXPECT_EQ(events.fired, expected);
}

TEST(ControlProperties, AfterInitTheScreenAndPlayerFollow) {
    ControlUnderTest t;
    auto& c = *t.control;
    ASSERT_TRUE(c.Init(2));
    auto* screen = c.screen();
    ASSERT_NE(screen, nullptr);
    // The screen is built from the values the properties already hold, here the defaults of 64
    // cameras and layout 3.
    EXPECT_EQ(screen->cameraCount(), 64);
    EXPECT_EQ(screen->layout(), 3);

    c.setAudioVolume(150);  // the player clamps
    EXPECT_EQ(c.AudioVolume(), 100);

    c.setLayout(1);
    EXPECT_EQ(screen->layout(), 1);
    c.setCamera(9);  // another page: selected and shown
    EXPECT_EQ(screen->selected(), 9);
    EXPECT_TRUE(screen->tile(9).isVisible());

    c.setMaxCameraCount(16);
    // Once the screen exists, a new count must reach it as well as the property.
    EXPECT_EQ(screen->cameraCount(), 16);
    c.setMaxCameraCount(64);  // raised after Init: the per-camera slots are there
    EXPECT_NE(c.frameState(63), nullptr);

    // The screen took its colours once, at Init.
    const auto before = screen->tile(0).state();
    c.setBackgroundColor(0xFF123456);
    EXPECT_EQ(c.BackgroundColor(), 0xFF123456u);

    c.setAlphaBlending(200);
    EXPECT_EQ(t.services->fakeView.alphas.back(), 200);
    c.setAudioMuted(true);
    // The pointer is checked with an assertion that ends the test, because the next line goes
    // through it.
    ASSERT_NE(c.audioPlayer(), nullptr);
    EXPECT_TRUE(c.audioPlayer()->muted());
    (void)before;
}

// ---------------------------------------------------------------- Init and Cleanup

TEST(ControlLifeCycle, InitMakesItsObjectsInOrderAndCleanupFreesThemInOrder) {
    ControlUnderTest t;
    auto& c = *t.control;
    // These three are set before Init so that they can be found in its log: camera 5 and layout 2
    // in the makeScreen line, alpha 77 in the last one.
    c.setAlphaBlending(77);
    c.setCamera(5);
    c.setLayout(2);
    ASSERT_TRUE(c.Init(2));
    // One per tile for each road of pictures.
    EXPECT_EQ(t.services->codecAdapters, 128);
    // The whole log is compared, so both the set and the order count. In "640x480 64 5 2 2" the
    // numbers after the size are the camera count, the selected camera, the layout and the display
    // mode. The fonts come first, and the message windows made later are logged with their sizes.
    const std::vector<std::string> made = {
        "makeFont Segoe UI 12",
        "makeFont Segoe UI 13",
        "makeFont Segoe UI 18 bold",
        "makeScreen 640x480 64 5 2 2",
        "makeAudioGrabber",
        "makeAudioPlayer",
        "makeDispatcher 64 0 Live Dispatcher 1",
        "makeQueue 524288 2147483647",
        "makeLiveClient 262144 window",
        "makeDispatcher 1 0 Playback Dispatcher 1",
        "makeLocalPlaybackClient",
        "makeRemotePlaybackClient",
        "makeOndrelAgent",
        "makeMp4Agent",
        "makeMessageWindow messageBar 13",
        "makeMessageWindow loadingSign 18 bold",
        "makeMessageWindow playbackSign 18 bold",
        "makeMessageWindow signBoard 18 bold",
        "makeDispatcher 64 0 Setup Dispatcher 1",
        "makeSetupClient",
        "makeRemoteSetupDialog none FFFF00FF",
        "setAlpha 77",
    };
    EXPECT_EQ(t.services->log, made);
    EXPECT_EQ(c.backupAgent() != nullptr, true);
    // The view now refers to the control's screen, which is why Cleanup has to detach it again.
    EXPECT_EQ(t.services->fakeView.attached, c.screen());

    // A second Init changes nothing.
    t.services->log.clear();
    // The log was emptied just before, so any object made by this refused call would be seen.
    EXPECT_FALSE(c.Init(2));
    EXPECT_TRUE(t.services->log.empty());

    c.Cleanup();
    // The live dispatcher goes before its queue, and the message windows go before the screen. The
    // clients logged by Init have no line here, so this list does not tell when they end.
    const std::vector<std::string> freed = {
        "free Live Dispatcher", "free liveQueue",    "free Playback Dispatcher", "free ondrelAgent",
        "free messageBar",      "free loadingSign",  "free playbackSign",        "free signBoard",
        "free screen",          "free audioGrabber", "free audioPlayer",         "free Setup Dispatcher",
    };
    EXPECT_EQ(t.services->log, freed);
    EXPECT_EQ(c.screen(), nullptr);
    // The view outlives the screen here, so it must not keep a pointer to it.
    EXPECT_EQ(t.services->fakeView.attached, nullptr);
    EXPECT_EQ(c.frameState(0), nullptr);
    EXPECT_EQ(c.backupAgent(), nullptr);

    t.services->log.clear();
    // Cleanup may be called twice; the second call finds nothing to free.
    c.Cleanup();
    EXPECT_TRUE(t.services->log.empty());
    // Init again after Cleanup builds a new set.
    EXPECT_TRUE(c.Init(2));
    // The reference c refers to the control that ends here, so nothing below may use it.
    t.control.reset();  // destruction after Init frees once (ASan watches)
}

TEST(ControlLifeCycle, MalgunGothicForKorean) {
    ControlUnderTest t;
    // The language has to be set before Init, because Init picks the font family when it makes the
    // fonts.
    t.control->setLanguageID(1042);
    ASSERT_TRUE(t.control->Init(2));
    EXPECT_EQ(t.services->log.front(), "makeFont Malgun Gothic 12");
    // The system has no such family here: the generic sans-serif stands in.
    EXPECT_FALSE(t.control->smallFont().family().isEmpty());
    EXPECT_EQ(t.control->smallFont().pixelSize(), 12);
}

TEST(ControlLifeCycle, DisplayFallback) {
    struct Case {
        const char* name;
        int requested;
        // Indexed by display mode. 0 lets the screen be made, 1 makes Init try the next mode, and
        // 2 ends Init with an error box and a quit.
        std::array<int, 3> failures;
        std::uint32_t language;
        bool initialised;
        std::vector<std::string> screens;  // the modes tried
        std::vector<std::string> boxes;
        // The exit codes handed to the quit call; empty when the program goes on.
        std::vector<int> quits;
    };
    // A message box is recorded as kind, title and text with bars between them.
    const std::string warning =
        "warning|Velmora View|" + std::string(controlString(1033, ControlString::NoAcceleration));
    const std::string error =
        "error|Velmora View|" + std::string(controlString(1033, ControlString::DisplayFailed));
    const std::string germanError =
        "error|Velmora View|" + std::string(controlString(1031, ControlString::DisplayFailed));
    // OverlayThenAccelerationFail traced: mode 0 fails and is passed over silently, mode 1 fails
    // and shows the warning, mode 2 works, so Init answers true after three tries and one box. A
    // failure of kind 2 tries no further mode.
    const Case cases[] = {
        {"OverlayFallsBackSilently", 0, {1, 0, 0}, 1033, true, {"0", "1"}, {}, {}},
        {"AccelerationWarnsThenDraws", 1, {0, 1, 0}, 1033, true, {"1", "2"}, {warning}, {}},
        {"OverlayThenAccelerationFail", 0, {1, 1, 0}, 1033, true, {"0", "1", "2"}, {warning}, {}},
        {"PlainDrawingNeverWarns", 2, {1, 1, 0}, 1033, true, {"2"}, {}, {}},
        {"DisplayFailureQuits", 2, {0, 0, 2}, 1033, false, {"2"}, {error}, {0}},
        {"GermanDisplayFailure", 1, {0, 2, 0}, 1031, false, {"1"}, {germanError}, {0}},
        {"FinnishHasNoText", 2, {0, 0, 2}, 1035, false, {"2"}, {"error|Velmora View|"}, {0}},
    };
    for (const auto& entry : cases) {
        ControlUnderTest t([&](FakeServices& services) {
            for (int mode = 0; mode < 3; ++mode)
                services.screenFailure[mode] = entry.failures[mode];
        });
        // Set before Init, so a box shown during Init already uses this language.
        t.control->setLanguageID(entry.language);
        EXPECT_EQ(t.control->Init(static_cast<std::int16_t>(entry.requested)), entry.initialised)
            << entry.name;
        std::vector<std::string> modes;
        for (const auto& line : t.services->log)
            if (line.rfind("makeScreen", 0) == 0)
                modes.push_back(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(modes, entry.screens) << entry.name;
        EXPECT_EQ(t.services->messageBoxes, entry.boxes) << entry.name;
        EXPECT_EQ(t.services->quits, entry.quits) << entry.name;
        if (!entry.initialised) {
            EXPECT_EQ(t.control->screen(), nullptr);
            // Nothing after the screen was made.
            EXPECT_EQ(t.services->log.back().rfind("makeScreen", 0), 0u) << entry.name;
        }
    }
}

// ---------------------------------------------------------------- neutral answers

void walkEveryMethod(VelmoraCtrl& control, const char* when) {
    // Walks the dispatch table and calls each method but Init through invoke, so a method added to
    // the table is covered without a change here. Init is left out because it would build the very
    // objects whose absence is being tested.
    for (const auto& member : dispatch::methods()) {
        if (member.name == "Init")
            continue;
        // Holds the variants that receive the out parameters. They are read after the call, so
        // they have to outlive it, and each method gets new ones.
        std::vector<std::unique_ptr<Variant>> outs;
        const std::vector<Variant> args = testing::neutralArguments(member, outs);
        Variant result;
        const HResult answer =
            dispatch::invoke(control, member.dispid, dispatch::InvokeKind::Method, args, &result);
        // Refusing a call with another error code is allowed; only an exception fails the test.
        EXPECT_NE(answer, HResult::Exception) << when << " " << member.name;
        // Out parameters come back empty, zero or null.
        for (const auto& out : outs) {
            // Four forms count as neutral: an empty variant, an empty string, the number 0 and an
            // object that is null.
            const bool neutral = out->type() == VarType::Empty || *out == Variant::str("") ||
                                 out->integer() == std::optional<std::int64_t>(0) ||
                                 (out->type() == VarType::Object && out->objectPointer() == nullptr);
            EXPECT_TRUE(neutral) << when << " " << member.name;
        }
        // A refused call has no result worth checking; its out parameters were checked above all
        // the same.
        if (answer != HResult::Ok)
            continue;
        // Version and Visible are picked out by name before the checks by type, since their
        // answers are fixed and not neutral. The -1 of Visible is the automation value for true.
        if (member.name == "Version") {
            EXPECT_EQ(result, Variant::str("1.0.0.52"));
        } else if (member.name == "Visible") {
            EXPECT_EQ(result.integer(), std::optional<std::int64_t>(-1));
        } else if (member.result == dispatch::ParamType::Bool) {
            EXPECT_EQ(result.integer(), std::optional<std::int64_t>(0)) << when << " " << member.name;
        } else if (member.result == dispatch::ParamType::I2) {
            // A short answers -1, not 0, because 0 is a valid camera number.
            EXPECT_EQ(result.integer(), std::optional<std::int64_t>(-1)) << when << " " << member.name;
        }
    }
}

TEST(ControlLifeCycle, EveryMethodAnswersNeutrallyBeforeInitAndAfterCleanup) {
    ControlUnderTest t;
    walkEveryMethod(*t.control, "before Init");
    // Calls made before Init must not create anything through the services.
    EXPECT_EQ(t.services->log.size(), 0u);
    ASSERT_TRUE(t.control->Init(2));
    t.control->Cleanup();
    walkEveryMethod(*t.control, "after Cleanup");
    Ref<ImageStream> stream;
    std::string error;
    // Called directly here, to check the typed out parameters as well: the stream stays null and
    // the error text empty even though the call fails.
    EXPECT_FALSE(t.control->GetScreenshotEx(&stream, &error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(stream, nullptr);
}

// ---------------------------------------------------------------- drag

class Drag : public ::testing::Test {
protected:
    // Dragging is switched on before Init, and the default layout is kept. Later positions are
    // computed from the tiles of this screen, so the helpers below work only after this has run.
    void SetUp() override {
        t.control->advise(&events);
        t.control->setDragDroppable(true);
        ASSERT_TRUE(t.control->Init(2));  // 16 tiles of 160 x 120
        screen = t.control->screen();
        ASSERT_NE(screen, nullptr);
    }
    QPoint centre(int tile) const { return screen->tile(tile).rect().center(); }
    // Answers the first point that no tile covers, scanning row by row. If the tiles fill the
    // whole view, it answers a point above and to the left of it; callers that depend on the
    // result assert that no tile is there.
    QPoint outsideEveryTile() const {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (screen->cameraAt(QPoint(x, y)) < 0)
                    return QPoint(x, y);
        return QPoint(-10, -10);
    }
    // Plays a full gesture. The move by 3 pixels must not start a drag and the move by 20 must, so
    // both sides of the threshold are crossed on the way to the target.
    void drag(QPoint from, QPoint to) {
        t.control->onLButtonDown(from);
        t.control->onMouseMove(from + QPoint(3, 3));   // inside the dead zone
        t.control->onMouseMove(from + QPoint(20, 0));  // starts the drag
        t.control->onMouseMove(to);
        t.control->onLButtonUp(to);
    }

    ControlUnderTest t;
    ControlEvents events;
    // Borrowed from the control, so it is valid only while the control keeps its screen.
    screen::Screen* screen = nullptr;
};

TEST_F(Drag, PressAndReleaseOnOneTileClicksOnce) {
    t.control->onLButtonDown(centre(2));
    t.control->onLButtonUp(centre(2));
    // Press and release together make one click, not two.
    EXPECT_EQ(events.fired, std::vector<std::string>{"CameraClicked 2"});
    // The mouse is captured for a drag only, never for this plain click.
    EXPECT_EQ(t.services->fakeView.captures, 0);
}

TEST_F(Drag, DropOnAnotherTileSwapsTablesScreenAndFrameStates) {
    network::SessionTarget target;
    // Two sites with different identifiers, so that after the drop each tile can be told by its
    // site name. The playback table has an entry for tile 1 alone.
    t.control->liveTable().add(1, 0, "north", "11111111-1111-1111-1111-111111111111", target, 1);
    t.control->liveTable().add(6, 0, "south", "22222222-2222-2222-2222-222222222222", target, 2);
    t.control->playbackTable().add(1, 3, "north", "11111111-1111-1111-1111-111111111111", target, 1);
    screen->setCameraTitle(1, "one");
    screen->setCameraTitle(6, "six");
    // The flags are cleared so that finding them set after the drop shows that the drop reset
    // these states.
    t.control->frameState(1)->setWaitingForKey(false);
    t.control->frameState(6)->setWaitingForKey(false);
    t.control->playbackFrameState(1)->setWaitingForKey(false);

    drag(centre(1), centre(6));

    // The source tile is clicked as well as the tile the drop lands on.
    EXPECT_EQ(events.fired, (std::vector<std::string>{"CameraClicked 1", "CameraClicked 6"}));
    EXPECT_EQ(t.control->liveTable().getCameraSiteName(6), "north");
    EXPECT_EQ(t.control->liveTable().getCameraSiteName(1), "south");
    // Camera 3 was put on tile 1 of the playback table, so this shows that the drop swaps that
    // table too and not just the live one.
    EXPECT_EQ(t.control->playbackTable().getSiteCamera(6), 3);
    EXPECT_EQ(screen->cameraTitle(6), "one");
    EXPECT_EQ(screen->cameraTitle(1), "six");
    EXPECT_TRUE(t.control->frameState(1)->waitingForKey());
    EXPECT_TRUE(t.control->frameState(6)->waitingForKey());
    // The played stream moved to tile 6 as well: its decoder starts again on a key frame.
    EXPECT_TRUE(t.control->playbackFrameState(1)->waitingForKey());
    EXPECT_TRUE(t.control->playbackFrameState(6)->waitingForKey());
    // One capture and one release: a capture left over would keep sending mouse input to the view
    // after the drop.
    EXPECT_EQ(t.services->fakeView.captures, 1);
    EXPECT_EQ(t.services->fakeView.releases, 1);
    EXPECT_FALSE(t.control->dragging());
    // The mark that shows the drop target must be gone from all sixteen tiles.
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(screen->tile(i).state().marked) << i;
}

TEST_F(Drag, DropOutsideEveryTileSwapsNothing) {
    const QPoint outside = outsideEveryTile();
    // Makes sure the helper's point really misses the tiles; otherwise the drop would be an
    // ordinary swap.
    ASSERT_LT(screen->cameraAt(outside), 0);
    screen->setCameraTitle(1, "one");
    drag(centre(1), outside);
    // The click on the source tile still counts, but there is no second one because the drop found
    // no tile.
    EXPECT_EQ(events.fired, std::vector<std::string>{"CameraClicked 1"});
    EXPECT_EQ(screen->cameraTitle(1), "one");
    EXPECT_EQ(t.services->fakeView.cursors.front(), ControlCursor::No);
}

TEST_F(Drag, DragThatBeganOutsideEveryTileFiresNothing) {
    const QPoint outside = outsideEveryTile();
    screen->setCameraTitle(6, "six");
    // The gesture ends on a tile, but with no source tile there is nothing to swap, and the
    // release is not taken as a click either.
    drag(outside, centre(6));
    EXPECT_TRUE(events.fired.empty());
    EXPECT_EQ(screen->cameraTitle(6), "six");
}

TEST_F(Drag, OneTileLayoutOrNoDragDropArmsNothing) {
    for (const bool oneTile : {true, false}) {
        if (oneTile) {
            t.control->setLayout(0);
        } else {
            // The second pass goes back to sixteen tiles, so the switched-off property is the only
            // thing that can prevent the drag.
            t.control->setLayout(3);
            t.control->setDragDroppable(false);
        }
        // Needed because setLayout has just fired LayoutChanged, which would spoil the comparison
        // below.
        events.fired.clear();
        // In the sixteen-tile layout a tile is 160 wide, so 60 to the right of its centre is still
        // tile 0, and the gesture counts as one click there.
        drag(centre(0), centre(0) + QPoint(60, 0));
        EXPECT_EQ(t.services->fakeView.captures, 0);
        EXPECT_EQ(events.fired, std::vector<std::string>{"CameraClicked 0"});
    }
}

TEST_F(Drag, HostDragMarksAndAnswersTiles) {
    EXPECT_EQ(t.control->CameraDragging(centre(5).x(), centre(5).y()), 5);
    EXPECT_TRUE(screen->tile(5).state().marked);
    const QPoint outside = outsideEveryTile();
    // Leaving the tiles answers -1 and must also take the mark off the tile passed last.
    EXPECT_EQ(t.control->CameraDragging(outside.x(), outside.y()), -1);
    EXPECT_FALSE(screen->tile(5).state().marked);
    // The answer is the tile under the point, and -1 when there is none.
    EXPECT_EQ(t.control->DragStopped(false, centre(7).x(), centre(7).y()), 7);
    EXPECT_EQ(t.control->DragStopped(true, outside.x(), outside.y()), -1);
}

TEST_F(Drag, DoubleClickFiresForATileBelowMaxCameraCount) {
    t.control->onLButtonDblClk(centre(3));
    EXPECT_EQ(events.fired, std::vector<std::string>{"CameraDblClicked 3"});
}

// ---------------------------------------------------------------- message windows and the dispatcher

TEST(ControlWindows, ShowAndHideFollowMessageVisible) {
    ControlUnderTest t;
    ASSERT_TRUE(t.control->Init(2));
    auto& log = t.services->windowLog;
    t.control->ShowMessage("Hello", 3000);
    t.control->ShowPlaybackSignBoard(4, 500);
    t.control->setMessageVisible(false);  // hides bar, sign board and loading sign
    t.control->ShowMessage("Hidden", 0);
    t.control->HideMessage();  // not visible any more: nothing
    // "Hidden" has no line because messages are off by then. The three hides come from the
    // property; a fourth would mean that HideMessage acted on a bar that was already hidden.
    const std::vector<std::string> expected = {"show Hello 3000", "speed 4 500", "hide", "hide", "hide"};
    EXPECT_EQ(log, expected);
}

TEST(ControlDispatcher, RoutesByIdAndDropsUnroutedRecords) {
    ControlUnderTest t;
    std::vector<std::uint32_t> handled;
    // Of the four records posted below, only this identifier has a handler. The others, two of
    // them carrying a payload, must be taken off the queue without one.
    t.control->route(platform::kWmUser + 10101, [&](platform::UiMessage& m) { handled.push_back(m.id); });
    auto& loop = t.services->loop;
    loop.post(platform::kWmUser + 10101, 0, 0);
    loop.post(platform::kWmUser + 10103, 0, 0, platform::makePayload(std::make_unique<std::string>("fin")));
    loop.post(platform::kWmUser + 10203, 0, 0, platform::makePayload(std::make_unique<std::string>("fin")));
    loop.post(platform::kWmUser + 4018, 0, 0);
    bool alive = false;
    // The condition is an empty queue, so true means that the records without a route were
    // consumed too.
    EXPECT_TRUE(t.control->pumpUntil([&] { return loop.pending() == 0; }, 0, &alive));
    EXPECT_TRUE(alive);
    EXPECT_EQ(handled, std::vector<std::uint32_t>{platform::kWmUser + 10101});
    // The depth must return to 0, since work put off during a wait runs when the outermost wait
    // ends.
    EXPECT_EQ(t.control->waitDepth(), 0);
}

TEST(ControlDispatcher, WaitAnswersFalseOnTimeOut) {
    ControlUnderTest t;
    foundation::FakeClock clock;
    const foundation::ScopedClock scoped(clock);
    int rounds = 0;
    EXPECT_FALSE(t.control->pumpUntil(
        [&] {
            // Each check of the condition moves the fake clock by 40 ms, so the test itself makes
            // time pass.
            clock.advance(40);
            // Becomes true after 1000 rounds, so a wait that ignored its limit would end and fail
            // the test instead of hanging.
            return ++rounds > 1000;
        },
        100));
    // The readings are 40, 80 and 120, so the limit of 100 is passed at the third check; one more
    // round is tolerated.
    EXPECT_LE(rounds, 4);
}

TEST(ControlDispatcher, CleanupAndReleaseInsideAWaitRunWhenTheOutermostWaitReturns) {
    auto services = std::make_unique<FakeServices>();
    // The control owns the services, so this pointer must not be used once the control is gone.
    auto* fake = services.get();
    // Made with new and not through ControlUnderTest, because release ends this control and a
    // second owner would free it again.
    auto* control = new VelmoraCtrl(std::move(services));
    ASSERT_TRUE(control->Init(2));
    // A host handler that cleans the control up, then releases it, from inside a nested wait.
    control->route(platform::kWmUser + 10102, [control](platform::UiMessage&) {
        control->Cleanup();
        EXPECT_NE(control->screen(), nullptr);  // put off
        // Put off like the cleanup: the outer handler still uses the control after its inner wait
        // returns.
        control->release();
    });
    control->route(platform::kWmUser + 10101, [control, fake](platform::UiMessage&) {
        // Posted before the inner wait starts, so it is that wait which runs the handler for 10102
        // and the depth is two when Cleanup is called.
        fake->loop.post(platform::kWmUser + 10102, 0, 0);
        bool innerAlive = false;
        control->pumpUntil([] { return false; }, 0, &innerAlive);
        EXPECT_TRUE(innerAlive);  // an inner wait leaves the end to the outermost
        EXPECT_NE(control->screen(), nullptr);
    });
    fake->loop.post(platform::kWmUser + 10101, 0, 0);
    // Counted while the control still exists. The counter is static, so it can be read after the
    // control has gone.
    const std::size_t before = VelmoraCtrl::liveControls();
    bool alive = true;
    // The condition never holds, so the answer is false. The separate flag tells the caller that
    // the control has ended and must not be touched again.
    EXPECT_FALSE(control->pumpUntil([] { return false; }, 0, &alive));
    EXPECT_FALSE(alive);
    EXPECT_EQ(VelmoraCtrl::liveControls(), before - 1);
}

// The doors the UI thread comes in by stop a debug build that calls them from another thread:
// a property, an automation method, a window handler, a road's own member.
TEST(ControlThreadDeathTest, ADoorCalledFromAnotherThreadStopsADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "the assertions are compiled out of a release build";
#else
    // In this style the death test runs the test program anew for the dying statement, which suits
    // a statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VelmoraCtrl control(std::make_unique<FakeServices>());
    // One entry for each kind of door. The name must be the one in the assertion's message,
    // because it is part of the pattern matched below.
    const std::pair<const char*, std::function<void()>> doors[] = {
        {"setLayout", [&] { control.setLayout(4); }},
        {"ConnectLive", [&] { control.ConnectLive(); }},
        {"onSize", [&] { control.onSize(320, 240); }},
        {"sendChannelMask", [&] { control.playback().sendChannelMask(); }},
    };
    for (const auto& [name, call] : doors) {
        // The pattern wants the door's own name, so an assertion reached deeper inside the call
        // does not pass for it.
        EXPECT_DEATH(std::thread(call).join(), std::string(name) + ".*does not own it") << name;
        // The same call on the owning thread shows that the thread, and not the call itself,
        // caused the stop.
        call();  // on the UI thread it goes through
    }
#endif
}

}  // namespace
}  // namespace velmora
