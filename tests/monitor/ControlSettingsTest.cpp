// The screen control's set-up and the settings listener over a recording control: the property
// values each setting gives, the order of the set-up, and what each settings group does to the
// control, the window and the notification program, with a real settings file read back by the
// sqlite3 shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ios>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/AppConstants.h"
#include "app/Setup.h"
#include "app/SetupDefaults.h"
#include "app/User.h"
#include "control/Velmora.h"
#include "monitor/ControlSettings.h"
#include "monitor/ControlSetup.h"
#include "monitor/SettingsNotice.h"
#include "tests/foundation/SqliteShell.h"

namespace velmora {
namespace {

// The control as the set-up sees it: every call is logged as "Name(value)", properties keep what
// was set, and the answers the set-up reads are the test's to choose.
class ControlLog final : public IVelmora {
public:
    // Holds only the control's calls. The window and the notice keep lists of their own, so an
    // order can be read within one list but not between them.
    std::vector<std::string> calls;
    std::string version = "1.0.0.0";
    bool ptz = false;
    bool voice = false;
    std::int16_t cameraCap = 64;  // the most cameras this control takes

    void advise(IVelmoraEvents*) override {}
    // Success is the answer for any mode, so the log entry is what tells which mode the set-up
    // chose.
    bool Init(std::int16_t mode) override {
        record("Init", mode);
        return true;
    }
    std::string Version() override {
        calls.push_back("Version");
        return version;
    }
    // The camera goes into the entry, which lets a test see that the question was about the
    // current camera and not a fixed one.
    bool PtzAvailable(std::int16_t camera) override {
        record("PtzAvailable", camera);
        return ptz;
    }
    bool VoiceAvailable(std::int16_t camera) override {
        record("VoiceAvailable", camera);
        return voice;
    }
    // The property getters leave no entry, unlike Version, so code may read a property back
    // without disturbing an exact list of calls.
    std::int16_t MaxCameraCount() const override { return _maxCameraCount; }
    // The log shows what was asked and the property what was kept. Asked for 64 with a cap of 16,
    // the entry reads setMaxCameraCount(64) while MaxCameraCount answers 16, so a caller that
    // trusts its own request gets the wrong bound.
    void setMaxCameraCount(std::int16_t value) override {
        record("setMaxCameraCount", value);
        _maxCameraCount = std::min(value, cameraCap);
    }
    std::int16_t Camera() const override { return _currentCamera; }
    // Takes any value without a bound, so a camera out of range would show up in the log as it was
    // sent.
    void setCamera(std::int16_t value) override {
        record("setCamera", value);
        _currentCamera = value;
    }

    // The calls whose names begin with prefix.
    std::vector<std::string> named(std::string_view prefix) const {
        // The match is on the bare beginning of the entry, so "setAudio" finds both setAudioMuted
        // and setAudioVolume. The order of the calls is kept, and no match gives an empty list.
        std::vector<std::string> found;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                     [prefix](const std::string& call) { return call.starts_with(prefix); });
        return found;
    }

    // Writes one entry, choosing the notation by the exact type of the value. A setter whose
    // parameter type changes therefore changes its text in the log too, and the expected strings
    // of the tests with it.
    template <class T>
    void record(const char* name, T value) {
        std::ostringstream out;
        out << name << '(';
        // Flags are taken out first, because the general branch would promote them to int and
        // write 1 or 0 instead of true or false.
        if constexpr (std::is_same_v<T, bool>) {
            out << (value ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            // The unsigned 32-bit properties are the language id and the colours, and they are
            // written in hexadecimal: the language 1041 appears as setLanguageID(0x411).
            out << "0x" << std::hex << value;
        } else {
            // The unary plus promotes the value to at least int, so a narrow type is written as a
            // number and not as a character.
            out << +value;
        }
        out << ')';
        calls.push_back(out.str());
    }

    std::uint32_t LanguageID() const override { return _languageID; }
    // This setter and those below it log before they store and do not compare with the old value,
    // so setting the same value twice leaves two entries. The tests that count repeated sets
    // depend on that.
    void setLanguageID(std::uint32_t value) override {
        record("setLanguageID", value);
        _languageID = value;
    }
    std::int32_t DateFormat() const override { return _dateFormat; }
    void setDateFormat(std::int32_t value) override {
        record("setDateFormat", value);
        _dateFormat = value;
    }
    std::int32_t TimeFormat() const override { return _timeFormat; }
    void setTimeFormat(std::int32_t value) override {
        record("setTimeFormat", value);
        _timeFormat = value;
    }
    std::int16_t AlphaBlending() const override { return _alphaBlending; }
    void setAlphaBlending(std::int16_t value) override {
        record("setAlphaBlending", value);
        _alphaBlending = value;
    }
    std::int32_t Layout() const override { return _layout; }
    void setLayout(std::int32_t value) override {
        record("setLayout", value);
        _layout = value;
    }
    std::uint32_t BackgroundColor() const override { return _backgroundColor; }
    void setBackgroundColor(std::uint32_t value) override {
        record("setBackgroundColor", value);
        _backgroundColor = value;
    }
    std::uint32_t CovertedBackgroundColor() const override { return _covertedBackgroundColor; }
    void setCovertedBackgroundColor(std::uint32_t value) override {
        record("setCovertedBackgroundColor", value);
        _covertedBackgroundColor = value;
    }
    std::uint32_t VideoLossBackgroundColor() const override { return _videoLossBackgroundColor; }
    void setVideoLossBackgroundColor(std::uint32_t value) override {
        record("setVideoLossBackgroundColor", value);
        _videoLossBackgroundColor = value;
    }
    std::uint32_t TextColor() const override { return _textColor; }
    void setTextColor(std::uint32_t value) override {
        record("setTextColor", value);
        _textColor = value;
    }
    std::uint32_t BorderColor() const override { return _borderColor; }
    void setBorderColor(std::uint32_t value) override {
        record("setBorderColor", value);
        _borderColor = value;
    }
    std::uint32_t MarkedBorderColor() const override { return _markedBorderColor; }
    void setMarkedBorderColor(std::uint32_t value) override {
        record("setMarkedBorderColor", value);
        _markedBorderColor = value;
    }
    std::uint32_t DraggingBorderColor() const override { return _draggingBorderColor; }
    void setDraggingBorderColor(std::uint32_t value) override {
        record("setDraggingBorderColor", value);
        _draggingBorderColor = value;
    }
    std::int16_t AudioVolume() const override { return _audioVolume; }
    void setAudioVolume(std::int16_t value) override {
        record("setAudioVolume", value);
        _audioVolume = value;
    }
    bool AudioMuted() const override { return _audioMuted; }
    void setAudioMuted(bool value) override {
        record("setAudioMuted", value);
        _audioMuted = value;
    }
    bool VoiceTransmission() const override { return _voiceTransmission; }
    void setVoiceTransmission(bool value) override {
        record("setVoiceTransmission", value);
        _voiceTransmission = value;
    }
    bool AspectRatio() const override { return _aspectRatio; }
    void setAspectRatio(bool value) override {
        record("setAspectRatio", value);
        _aspectRatio = value;
    }
    bool MessageVisible() const override { return _messageVisible; }
    void setMessageVisible(bool value) override {
        record("setMessageVisible", value);
        _messageVisible = value;
    }
    bool Reconnectable() const override { return _reconnectable; }
    void setReconnectable(bool value) override {
        record("setReconnectable", value);
        _reconnectable = value;
    }
    bool DragDroppable() const override { return _dragDroppable; }
    void setDragDroppable(bool value) override {
        record("setDragDroppable", value);
        _dragDroppable = value;
    }
    // From here on the calls leave their bare name, without brackets or arguments. A test that
    // expects values from one of them must first give it an entry made with record.
    void Cleanup() override { calls.push_back("Cleanup"); }
    bool Visible() override {
        calls.push_back("Visible");
        return false;
    }
    // The connection questions answer false, so code that asks finds nothing connected or
    // connecting.
    bool Connecting(std::int16_t) override {
        calls.push_back("Connecting");
        return false;
    }
    bool Connected(std::int16_t) override {
        calls.push_back("Connected");
        return false;
    }
    bool ConnectingAny() override {
        calls.push_back("ConnectingAny");
        return false;
    }
    bool ConnectedAny() override {
        calls.push_back("ConnectedAny");
        return false;
    }
    void WindowMovingSizing(bool) override { calls.push_back("WindowMovingSizing"); }
    void WindowPosChanged() override { calls.push_back("WindowPosChanged"); }
    void ShowMessage(std::string_view, std::uint32_t) override { calls.push_back("ShowMessage"); }
    void HideMessage() override { calls.push_back("HideMessage"); }
    void ShowLoading(std::string_view) override { calls.push_back("ShowLoading"); }
    void HideLoading() override { calls.push_back("HideLoading"); }
    void ShowSignBoard(std::string_view, std::uint32_t) override { calls.push_back("ShowSignBoard"); }
    void HideSignBoard() override { calls.push_back("HideSignBoard"); }
    void FullScreen() override { calls.push_back("FullScreen"); }
    void SiteDragging(std::int32_t, std::int32_t) override { calls.push_back("SiteDragging"); }
    // The empty braces give 0 for the 16-bit result here and in DragStopped.
    std::int16_t CameraDragging(std::int32_t, std::int32_t) override {
        calls.push_back("CameraDragging");
        return {};
    }
    std::int16_t DragStopped(bool, std::int32_t, std::int32_t) override {
        calls.push_back("DragStopped");
        return {};
    }
    // The caller's reference is not written to, so it holds whatever it held before the call.
    void GetScreenshot(Ref<ImageStream>*) override { calls.push_back("GetScreenshot"); }
    double UploadBps() override {
        calls.push_back("UploadBps");
        return {};
    }
    double DownloadBps() override {
        calls.push_back("DownloadBps");
        return {};
    }
    void ShowPlaybackSignBoard(std::int16_t, std::uint32_t) override {
        calls.push_back("ShowPlaybackSignBoard");
    }
    void HidePlaybackSignBoard() override { calls.push_back("HidePlaybackSignBoard"); }
    void InitLiveCamera() override { calls.push_back("InitLiveCamera"); }
    void SetLiveCamera(std::int16_t, std::string_view, std::string_view, std::int16_t, std::string_view,
                       std::string_view, std::int16_t, std::string_view, std::uint32_t) override {
        calls.push_back("SetLiveCamera");
    }
    void ConnectLive() override { calls.push_back("ConnectLive"); }
    void LiveCameraDragDropped(ComConnectionInfo*, ComCameraInfo*) override {
        calls.push_back("LiveCameraDragDropped");
    }
    bool DisconnectLive(std::int16_t, bool, std::uint32_t) override {
        calls.push_back("DisconnectLive");
        return false;
    }
    bool DisconnectLiveAll(bool, std::uint32_t) override {
        calls.push_back("DisconnectLiveAll");
        return false;
    }
    void SendPtzCommand(std::int16_t, std::int32_t, std::int32_t) override {
        calls.push_back("SendPtzCommand");
    }
    void SendPtzPresetCommand(std::int16_t, std::int32_t, std::int16_t, std::string_view) override {
        calls.push_back("SendPtzPresetCommand");
    }
    void SendAlarmCommand(std::int16_t, std::int16_t, bool) override { calls.push_back("SendAlarmCommand"); }
    void SendAlarmResetCommand(std::int16_t) override { calls.push_back("SendAlarmResetCommand"); }
    // None of the output pointers is written or even looked at; a caller reads back the values it
    // passed in.
    void GetLiveSiteInfo(std::int16_t, std::string*, std::string*, std::int16_t*, std::int16_t*, std::string*,
                         std::string*) override {
        calls.push_back("GetLiveSiteInfo");
    }
    void GetLivePtzPresetLabels(std::int16_t, Variant*) override {
        calls.push_back("GetLivePtzPresetLabels");
    }
    void GetLiveDvrStatus(std::int16_t, ComDvrStatus*) override { calls.push_back("GetLiveDvrStatus"); }
    bool GetScreenshotEx(Ref<ImageStream>*, std::string*) override {
        calls.push_back("GetScreenshotEx");
        return false;
    }
    void InitPlaybackCamera() override { calls.push_back("InitPlaybackCamera"); }
    void SetPlaybackCamera(std::int16_t, std::string_view, std::string_view, std::int16_t, std::string_view,
                           std::string_view, std::int16_t, std::string_view, std::uint32_t) override {
        calls.push_back("SetPlaybackCamera");
    }
    void ConnectPlayback() override { calls.push_back("ConnectPlayback"); }
    bool DisconnectPlayback(std::int16_t, bool, std::uint32_t) override {
        calls.push_back("DisconnectPlayback");
        return false;
    }
    bool DisconnectPlaybackAll(bool, std::uint32_t) override {
        calls.push_back("DisconnectPlaybackAll");
        return false;
    }
    void RequestRecordingCalendar(std::int16_t) override { calls.push_back("RequestRecordingCalendar"); }
    void RequestRecordingTimeSlice(std::int16_t, OleDate, OleDate) override {
        calls.push_back("RequestRecordingTimeSlice");
    }
    void Play(std::int16_t, std::int32_t, OleDate, OleDate, std::int32_t, std::int32_t) override {
        calls.push_back("Play");
    }
    void Pause(std::int16_t) override { calls.push_back("Pause"); }
    void RequestRecordingSectionList(std::int16_t, OleDate, OleDate) override {
        calls.push_back("RequestRecordingSectionList");
    }
    void RequestEventCalendar(std::int16_t) override { calls.push_back("RequestEventCalendar"); }
    void RequestEventList(std::int16_t, OleDate, OleDate, std::uint32_t, std::uint32_t,
                          std::uint32_t) override {
        calls.push_back("RequestEventList");
    }
    void RequestEventListContinue(std::int16_t, std::uint32_t, bool) override {
        calls.push_back("RequestEventListContinue");
    }
    void JumpToEvent(std::int16_t, ComEventInfo*) override { calls.push_back("JumpToEvent"); }
    void RequestTextInCalendar(std::int16_t) override { calls.push_back("RequestTextInCalendar"); }
    void RequestTextInList(std::int16_t, OleDate, OleDate, bool, const Variant&, std::uint32_t) override {
        calls.push_back("RequestTextInList");
    }
    void RequestTextInListContinue(std::int16_t, std::uint32_t, bool) override {
        calls.push_back("RequestTextInListContinue");
    }
    void JumpToTextIn(std::int16_t, ComTextInInfo*) override { calls.push_back("JumpToTextIn"); }
    void StartBackup(std::int32_t, std::string_view, OleDate, OleDate, std::uint32_t, bool) override {
        calls.push_back("StartBackup");
    }
    void CancelBackup() override { calls.push_back("CancelBackup"); }
    // Answers a default-made Variant, whatever path is asked about.
    Variant GetLocalStorageInfo(std::string_view) override {
        calls.push_back("GetLocalStorageInfo");
        return {};
    }
    void GetPlaybackSiteInfo(std::int16_t, std::string*, std::string*, std::int16_t*, std::int16_t*,
                             std::string*, std::string*) override {
        calls.push_back("GetPlaybackSiteInfo");
    }
    void ConnectSetup(std::string_view, std::string_view, std::int16_t, std::string_view, std::string_view,
                      std::string_view) override {
        calls.push_back("ConnectSetup");
    }
    bool DisconnectSetup(bool, std::uint32_t) override {
        calls.push_back("DisconnectSetup");
        return false;
    }
    void Upgrade(std::string_view, std::string_view, std::int32_t, bool) override {
        calls.push_back("Upgrade");
    }
    void RequestStorageList() override { calls.push_back("RequestStorageList"); }
    void RequestStorageChange(std::string_view) override { calls.push_back("RequestStorageChange"); }
    void SetupExport(std::int16_t, bool, std::string_view) override { calls.push_back("SetupExport"); }
    void SetupImport(std::int16_t, bool, std::string_view) override { calls.push_back("SetupImport"); }

private:
    // The braces set each property to zero or false, so a value other than that can only come from
    // a setter.
    std::uint32_t _languageID{};
    std::int32_t _dateFormat{};
    std::int32_t _timeFormat{};
    std::int16_t _alphaBlending{};
    std::int32_t _layout{};
    std::uint32_t _backgroundColor{};
    std::uint32_t _covertedBackgroundColor{};
    std::uint32_t _videoLossBackgroundColor{};
    std::uint32_t _textColor{};
    std::uint32_t _borderColor{};
    std::uint32_t _markedBorderColor{};
    std::uint32_t _draggingBorderColor{};
    std::int16_t _audioVolume{};
    bool _audioMuted{};
    bool _voiceTransmission{};
    bool _aspectRatio{};
    bool _messageVisible{};
    bool _reconnectable{};
    bool _dragDroppable{};
    // Stays 0 until the count is set, which makes the order of the set-up matter: a bound read
    // before setMaxCameraCount would be 0 and leave no camera in range.
    std::int16_t _maxCameraCount = 0;
    // Tests that set no camera find 0 here, which is why their expected calls read PtzAvailable(0)
    // and VoiceAvailable(0).
    std::int16_t _currentCamera = 0;
};

}  // namespace
}  // namespace velmora

namespace monitor {
namespace {

using foundation::testing::ScratchFolder;
using foundation::testing::sqliteShell;
using velmora::ControlLog;

// The window as the listener sees it: each call logged by name (and value), its state the
// test's to choose.
class WindowLog final : public ISettingsWindow {
public:
    std::vector<std::string> calls;
    // With every right, a running sequencer off and one stored step, the default window lets the
    // buttons be enabled; a test takes away only the condition it is about.
    std::uint32_t rights = app::User::kAllRights;
    bool sequencer = false;
    int sequenceSteps = 1;
    // The decimal form of 0x411, the value the language tests expect in the control's log.
    std::uint32_t language = 1041;

    void reapplyPanels() override { calls.push_back("reapplyPanels"); }
    void showVolumeButtons(bool muted) override { log("showVolumeButtons", muted); }
    void setEventPopupPeriod(int milliseconds) override { log("setEventPopupPeriod", milliseconds); }
    void setBlenderAlpha(int alpha) override { log("setBlenderAlpha", alpha); }
    void relayoutScreen() override { calls.push_back("relayoutScreen"); }
    void invalidate() override { calls.push_back("invalidate"); }
    // The questions to the window, this one, storedSequenceSteps, userRights and languageId, are
    // not logged, so the exact lists hold only what was done to the window.
    bool sequencerRunning() const override { return sequencer; }
    // Clears the flag as well as logging, so a listener that asks again after the stop is told
    // that nothing runs.
    void stopSequencer() override {
        calls.push_back("stopSequencer");
        sequencer = false;
    }
    void setSequenceButtonEnabled(bool enabled) override { log("setSequenceButtonEnabled", enabled); }
    int storedSequenceSteps() override { return sequenceSteps; }
    std::uint32_t userRights() const override { return rights; }
    void updateTreeButtons() override { calls.push_back("updateTreeButtons"); }
    void updatePtzPanel(bool available) override { log("updatePtzPanel", available); }
    void uncheckVoiceButton() override { calls.push_back("uncheckVoiceButton"); }
    void setVoiceButtonEnabled(bool enabled) override { log("setVoiceButtonEnabled", enabled); }
    void setBackupButtonEnabled(bool enabled) override { log("setBackupButtonEnabled", enabled); }
    // Two flags in one entry, put together by hand because the log helpers take a single value.
    // The first is the setup item, the second the remote setup item.
    void setSetupMenuItems(bool setup, bool remoteSetup) override {
        calls.push_back(std::string("setSetupMenuItems(") + (setup ? "true" : "false") + ", " +
                        (remoteSetup ? "true" : "false") + ")");
    }
    std::uint32_t languageId() const override { return language; }
    void applyLanguageTexts() override { calls.push_back("applyLanguageTexts"); }

private:
    // The overload is picked by the argument's type: a bool comes here and is written as a word,
    // an int goes to the one below and is written as a number.
    void log(const char* name, bool value) {
        calls.push_back(std::string(name) + (value ? "(true)" : "(false)"));
    }
    void log(const char* name, int value) {
        calls.push_back(std::string(name) + "(" + std::to_string(value) + ")");
    }
};

class NoticeLog final : public ISettingsNotice {
public:
    // Keeps the flags as they came, one entry for each notice, so a test can check both how often
    // the notice was given and which bits it carried.
    void settingsChanged(int flags) noexcept override { flags_.push_back(flags); }
    std::vector<int> flags_;
};

// A settings file of the test's own, with an edition's format defaults.
class ControlSettingsTest : public ::testing::Test {
protected:
    // The edition's formats are put into defaults before the file is opened. The test of all
    // groups meets them again as setDateFormat(3) and setTimeFormat(1), since the fixture writes
    // no formats of its own.
    ControlSettingsTest() {
        defaults.dateFormat = 3;
        defaults.timeFormat = 1;
        setup.open(path);
    }

    // Stores the value in a transaction and commits it, but gives no notice. A listener acts on
    // the new value only once the test calls onSetupChanged or notifies the store, so several
    // settings can be changed before one notice.
    void set(const std::string& key, int value) {
        app::SetupTransaction write = setup.begin();
        setup.table().setInt(key, value);
        write.commit();
    }

    // The folder comes first because path is made in it. Members are destroyed in reverse order,
    // so the store goes before the folder that holds its file.
    ScratchFolder folder;
    std::string path = folder.file("setup.db");
    app::SetupDefaults defaults;
    // Built from defaults, which must therefore be declared above it.
    app::Setup setup{defaults};
    app::AppConstants constants;
    ControlLog control;
    WindowLog window;
    NoticeLog notice;
};

// ---- The property values

TEST(ControlValues, EachSettingGivesItsPropertyValue) {
    using namespace control_values;
    struct DisplayCase {
        bool acceleration;
        bool overlay;
        std::int16_t mode;
    };
    // Without acceleration the overlay setting does not count and both cases give 2. With
    // acceleration, the overlay decides between 0 and 1.
    for (const DisplayCase& c : {DisplayCase{false, true, 2}, DisplayCase{false, false, 2},
                                 DisplayCase{true, true, 0}, DisplayCase{true, false, 1}}) {
        EXPECT_EQ(displayMode(c.acceleration, c.overlay), c.mode) << c.acceleration << c.overlay;
    }
    // Only the setting 1 gives 1. Every other value tried, the regular 0 as well as 2, 7 and -1
    // from outside the range, gives 3, so a damaged setting behaves like 0.
    const std::pair<int, std::int32_t> times[] = {{0, 3}, {1, 1}, {7, 3}, {-1, 3}, {2, 3}};
    for (const auto& [setting, property] : times) {
        EXPECT_EQ(timeFormat(setting), property) << setting;
    }
    // 1 and 8 pass through unchanged. 9 is the first value above them to become 0, and so do -1
    // and 100; an unknown format falls back to the first and is not cut to the nearest.
    const std::pair<int, std::int32_t> dates[] = {{9, 0}, {0, 0}, {1, 1}, {8, 8}, {-1, 0}, {100, 0}};
    for (const auto& [setting, property] : dates) {
        EXPECT_EQ(dateFormat(setting), property) << setting;
    }
    // With blending on the alpha is 204, four fifths of the full 255 that stands for no blending.
    EXPECT_EQ(alphaBlending(true), 204);
    EXPECT_EQ(alphaBlending(false), 255);
    // A camera is valid from 0 up to one less than the count. 63 is the last of 64; 64, -1 and
    // 1000 fall back to 0 instead of moving to the nearest valid camera.
    const std::pair<int, std::int16_t> cameras[] = {{0, 0}, {5, 5}, {63, 63}, {64, 0}, {-1, 0}, {1000, 0}};
    for (const auto& [camera, property] : cameras) {
        EXPECT_EQ(startCamera(camera, 64), property) << camera;
    }
    // The same rule with a smaller count: 20 would be valid among 64 cameras but not among 16.
    EXPECT_EQ(startCamera(20, 16), 0);
}

TEST(ControlValues, TheBuildNumberIsTheVersionsFourthNumber) {
    // Four numbers are read with a dot between them. Spaces before a number are skipped, text
    // after the fourth is ignored and so is a fifth number. If an earlier part is missing or is no
    // number, as in "1..3.4", the reading ends before the fourth and the result is 0.
    const std::pair<const char*, int> cases[] = {
        {"2.1.0.1234", 1234}, {"1.2.3.45 beta", 45}, {"2.1", 0},         {"", 0},       {"1.2.3.x", 0},
        {"a.b.c.d", 0},       {"1.2.3.4.5", 4},      {" 1. 2. 3. 7", 7}, {"1..3.4", 0},
    };
    for (const auto& [version, build] : cases) {
        EXPECT_EQ(control_values::buildNumber(version), build) << '"' << version << '"';
    }
}

// ---- The set-up

TEST_F(ControlSettingsTest, TheSetUpSetsThePropertiesInOrderAndBoundsTheCameraByTheCountReadBack) {
    ControlSetup start(control, setup, constants);
    ControlStart values;
    values.languageId = 0x411;
    values.commandLineCamera = 5;
    // Seven different values, so two colours given to each other's property would show in the log.
    values.colours = {1, 2, 3, 4, 5, 6, 7};
    values.dragDroppable = true;
    start.setProperties(values);
    // A separate step from setProperties, called after it; its entry is therefore the last in the
    // list below.
    start.setDragDroppable(values);
    // The count has to stand before the camera, because the camera is checked against the count
    // the control reports back. The rest of the list fixes the present order, so a property added
    // or moved has to be changed here too.
    EXPECT_EQ(control.calls,
              (std::vector<std::string>{
                  "setLanguageID(0x411)", "setMaxCameraCount(64)", "setCamera(5)", "setLayout(3)",
                  "setBackgroundColor(0x1)", "setCovertedBackgroundColor(0x2)",
                  "setVideoLossBackgroundColor(0x3)", "setTextColor(0x4)", "setBorderColor(0x5)",
                  "setMarkedBorderColor(0x6)", "setDraggingBorderColor(0x7)", "setDragDroppable(true)"}));

    // A control that takes fewer cameras than asked bounds the command line's camera.
    struct Case {
        int commandLineCamera;
        std::int16_t cap;
        const char* expected;
    };
    // With a cap of 16 the control is still asked for 64 but answers 16, so 20 becomes 0 and 15 is
    // the last camera accepted. With 64 taken in full, 63 is the last, and 64 and -1 become 0.
    for (const Case& c :
         {Case{64, 64, "setCamera(0)"}, Case{-1, 64, "setCamera(0)"}, Case{63, 64, "setCamera(63)"},
          Case{20, 16, "setCamera(0)"}, Case{15, 16, "setCamera(15)"}}) {
        // A new control for each case: its log is empty and its count is back at 0, so nothing is
        // left of the case before.
        ControlLog bounded;
        bounded.cameraCap = c.cap;
        ControlSetup other(bounded, setup, constants);
        // The other values stay as they were set above; only the camera differs from case to case.
        values.commandLineCamera = c.commandLineCamera;
        other.setProperties(values);
        // The list must hold exactly one entry, so a set-up that first set the raw camera and then
        // corrected it would fail as well.
        EXPECT_EQ(bounded.named("setCamera"), std::vector<std::string>{c.expected}) << c.commandLineCamera;
    }
}

TEST_F(ControlSettingsTest, InitTakesTheDisplayModeOfTheSettings) {
    struct Case {
        int acceleration;
        int overlay;
        const char* expected;
    };
    // The four combinations of the displayMode check, now taken through the settings file: 0 and 1
    // are stored as integers and must come out as the two flags. Without acceleration the mode is
    // 2 with either overlay.
    for (const Case& c :
         {Case{0, 1, "Init(2)"}, Case{0, 0, "Init(2)"}, Case{1, 1, "Init(0)"}, Case{1, 0, "Init(1)"}}) {
        set("display/VideoAcceleration", c.acceleration);
        set("display/VideoOverlay", c.overlay);
        ControlLog fresh;
        // A temporary object is enough, since init reads the settings at the call. The list below
        // allows Init as its only call to the control.
        ControlSetup(fresh, setup, constants).init();
        EXPECT_EQ(fresh.calls, std::vector<std::string>{c.expected}) << c.acceleration << c.overlay;
    }
}

TEST_F(ControlSettingsTest, TheVersionsBuildNumberBecomesTheControlRevision) {
    control.version = "3.0.1.2718";
    ControlSetup(control, setup, constants).readVersion();
    EXPECT_EQ(constants.controlRevision, 2718);
    // A version without numbers writes 0 over the 2718 of the first reading, so the revision of an
    // earlier control does not stay behind.
    control.version = "unknown";
    ControlSetup(control, setup, constants).readVersion();
    EXPECT_EQ(constants.controlRevision, 0);
}

// ---- The listener

TEST_F(ControlSettingsTest, EachGroupBitDoesOnlyItsWorkAndTheNoticeCarriesExactlyTheBits) {
    struct Case {
        int flags;
        // Sets hold each name once and in no order of calls; the next test checks order and
        // values.
        std::set<std::string> control;  // names of the control's calls
        std::set<std::string> window;   // names of the window's calls
    };
    const auto names = [](const std::vector<std::string>& calls) {
        std::set<std::string> found;
        for (const std::string& call : calls) {
            // An entry without a bracket gives no position, and substr then takes it whole, so
            // bare names such as relayoutScreen come through unchanged.
            found.insert(call.substr(0, call.find('(')));
        }
        return found;
    };
    // The lists are those of a first notice. A later one may do less: the screen is placed again
    // only when the aspect ratio changed, and setReconnectable is sent only for a changed value.
    // The voice calls in the users group come from a control that offers no voice.
    const Case cases[] = {
        {app::Setup::kAudio, {"setAudioMuted", "setAudioVolume"}, {"reapplyPanels", "showVolumeButtons"}},
        {app::Setup::kSystem, {"setReconnectable"}, {"setEventPopupPeriod"}},
        {app::Setup::kDisplay,
         {"setAlphaBlending", "setDateFormat", "setTimeFormat", "setAspectRatio"},
         {"setBlenderAlpha", "relayoutScreen", "invalidate"}},
        {app::Setup::kSequence, {}, {"setSequenceButtonEnabled"}},
        {app::Setup::kUsers,
         {"PtzAvailable", "VoiceAvailable", "setVoiceTransmission"},
         {"updateTreeButtons", "updatePtzPanel", "uncheckVoiceButton", "setVoiceButtonEnabled",
          "setSetupMenuItems"}},
        {app::Setup::kLanguage, {"setLanguageID"}, {"applyLanguageTexts"}},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ControlLog fresh;
        WindowLog freshWindow;
        NoticeLog freshNotice;
        // The listener remembers values between notices, so each case gets a new one; a shared
        // listener would skip work that an earlier case had done.
        ControlSettings listener(fresh, setup, constants, freshWindow, freshNotice);
        listener.onSetupChanged(c.flags);
        EXPECT_EQ(names(fresh.calls), c.control);
        EXPECT_EQ(names(freshWindow.calls), c.window);
        // The notice is given for the flags 0 too, although no group does anything then.
        EXPECT_EQ(freshNotice.flags_, std::vector<int>{c.flags});
    }
}

TEST_F(ControlSettingsTest, AllGroupsRunInTheirOrderAndTheNoticeComesLast) {
    ControlSettings listener(control, setup, constants, window, notice);
    listener.onSetupChanged(app::Setup::kAll);
    // The order is that of the groups: audio, system, display, sequence, users, language. The
    // period of 10000 is the stored duration of ten seconds turned into milliseconds, and the PTZ
    // and voice entries say false because the control offers neither.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{
                  "reapplyPanels", "showVolumeButtons(false)", "setEventPopupPeriod(10000)",
                  "setBlenderAlpha(204)", "relayoutScreen", "invalidate", "setSequenceButtonEnabled(true)",
                  "updateTreeButtons", "updatePtzPanel(false)", "uncheckVoiceButton",
                  "setVoiceButtonEnabled(false)", "setSetupMenuItems(true, true)", "applyLanguageTexts"}));
    // The same order of groups on the control's side. The sequence group leaves no entry here, as
    // it works on the window alone.
    EXPECT_EQ(control.calls, (std::vector<std::string>{
                                 "setAudioMuted(false)", "setAudioVolume(50)", "setReconnectable(true)",
                                 "setAlphaBlending(204)", "setDateFormat(3)", "setTimeFormat(1)",
                                 "setAspectRatio(true)", "PtzAvailable(0)", "VoiceAvailable(0)",
                                 "setVoiceTransmission(false)", "setLanguageID(0x411)"}));
    // All groups together give a single notice, with -1, the value that has every bit set, and not
    // one notice for each group.
    EXPECT_EQ(notice.flags_, std::vector<int>{-1});
}

TEST_F(ControlSettingsTest, DisplaySettingsBecomeTheControlsFormatsAlphaAndTheSharedIndexes) {
    struct Case {
        int dateFormat;
        int timeFormat;
        int alphaBlending;
        std::vector<std::string> expected;
    };
    // In the first case the date format 9 becomes 0 and the time format 0 becomes 3. The last
    // sends 8 as it is and turns the unknown time format 7 into 3.
    const Case cases[] = {
        {9, 0, 1, {"setAlphaBlending(204)", "setDateFormat(0)", "setTimeFormat(3)", "setAspectRatio(true)"}},
        {4, 1, 0, {"setAlphaBlending(255)", "setDateFormat(4)", "setTimeFormat(1)", "setAspectRatio(true)"}},
        {8, 7, 1, {"setAlphaBlending(204)", "setDateFormat(8)", "setTimeFormat(3)", "setAspectRatio(true)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dateFormat);
        set("display/DateFormat", c.dateFormat);
        set("display/TimeFormat", c.timeFormat);
        set("display/AlphaBlending", c.alphaBlending);
        ControlLog fresh;
        WindowLog freshWindow;
        ControlSettings listener(fresh, setup, constants, freshWindow, notice);
        listener.onSetupChanged(app::Setup::kDisplay);
        EXPECT_EQ(fresh.calls, c.expected);
        // The window's blender gets the same alpha as the control, as the first of the display
        // group's window calls.
        EXPECT_EQ(freshWindow.calls.front(),
                  c.alphaBlending != 0 ? "setBlenderAlpha(204)" : "setBlenderAlpha(255)");
        // The shared constants keep the index as stored, not the value sent to the control: after
        // the first case the control has date format 0 and the constants have 9. Code that reads
        // the constants must do its own mapping.
        EXPECT_EQ(constants.dateFormat, c.dateFormat);
        EXPECT_EQ(constants.timeFormat, c.timeFormat);
    }
}

TEST_F(ControlSettingsTest, OnlyAChangedAspectRatioPlacesTheScreenAgain) {
    ControlSettings listener(control, setup, constants, window, notice);
    // Counts over the whole log, which is not cleared, so the expected numbers below are running
    // totals.
    const auto relayouts = [&] {
        return std::count(window.calls.begin(), window.calls.end(), "relayoutScreen");
    };
    // The first notice counts as a change, because the listener has not yet applied a ratio it
    // could compare with.
    listener.onSetupChanged(app::Setup::kDisplay);
    EXPECT_EQ(relayouts(), 1);
    // The ratio is sent to the control again, as the list at the end shows, but the screen is not
    // placed a second time.
    listener.onSetupChanged(app::Setup::kDisplay);
    EXPECT_EQ(relayouts(), 1);
    set("display/AspectRatio", 0);
    listener.onSetupChanged(app::Setup::kDisplay);
    EXPECT_EQ(relayouts(), 2);
    EXPECT_EQ(
        control.named("setAspectRatio"),
        (std::vector<std::string>{"setAspectRatio(true)", "setAspectRatio(true)", "setAspectRatio(false)"}));
}

TEST_F(ControlSettingsTest, ReconnectableFollowsItsSettingUnlessTheSequencerRuns) {
    ControlSettings listener(control, setup, constants, window, notice);
    listener.onSetupChanged(app::Setup::kSystem);
    listener.onSetupChanged(app::Setup::kSystem);
    set("system/LiveReconnectable", 0);
    set("system/EventPopupDuration", 3);
    // The setting is 0 by now. Under a running sequencer this notice sends nothing but still
    // remembers the 0. The notice after the sequencer ends finds the same 0 and sends nothing
    // either; the later 1 differs from it and is sent.
    window.sequencer = true;
    listener.onSetupChanged(app::Setup::kSystem);
    window.sequencer = false;
    listener.onSetupChanged(app::Setup::kSystem);
    set("system/LiveReconnectable", 1);
    listener.onSetupChanged(app::Setup::kSystem);
    // Once at the first notice, not while the sequencer ran, not again for the value it cached.
    EXPECT_EQ(control.calls, (std::vector<std::string>{"setReconnectable(true)", "setReconnectable(true)"}));
    // The duration of 3 seconds becomes 3000 milliseconds. Unlike setReconnectable, the period is
    // set at every system notice, whether or not it changed.
    EXPECT_EQ(window.calls.back(), "setEventPopupPeriod(3000)");

    // A duration edited into the file whose milliseconds no int holds keeps its sign and stays
    // the longest period there is.
    for (const auto& [seconds, expected] :
         {std::pair{0, "setEventPopupPeriod(0)"}, std::pair{3000000, "setEventPopupPeriod(2147483647)"},
          std::pair{-3000000, "setEventPopupPeriod(-2147483648)"}}) {
        set("system/EventPopupDuration", seconds);
        // 3000000 seconds would be 3000000000 milliseconds, above the largest int, 2147483647, so
        // the result stops there. The negative duration stops at -2147483648 in the same way.
        listener.onSetupChanged(app::Setup::kSystem);
        EXPECT_EQ(window.calls.back(), expected) << seconds;
    }
}

TEST_F(ControlSettingsTest, AudioMutedDefaultsToOffWhenTheFileHasNoValue) {
    // The rows are removed through the shell, past the open store, so the listener meets a file in
    // which both keys are missing.
    sqliteShell(path, "DELETE FROM setup WHERE key IN ('app/AudioMuted', 'app/AudioVolume');");
    ControlSettings listener(control, setup, constants, window, notice);
    listener.onSetupChanged(app::Setup::kAudio);
    EXPECT_EQ(control.calls, (std::vector<std::string>{"setAudioMuted(false)", "setAudioVolume(50)"}));
    EXPECT_FALSE(listener.audioMuted());
    // The row deleted above is there again: reading the missing setting also wrote its default
    // into the file.
    EXPECT_EQ(sqliteShell(path, "SELECT value FROM setup WHERE key = 'app/AudioMuted';"), "0");

    set("app/AudioMuted", 1);
    set("app/AudioVolume", 80);
    listener.onSetupChanged(app::Setup::kAudio);
    // The log was not cleared, so the first two entries are from the earlier notice. In both pairs
    // muting goes before the volume.
    EXPECT_EQ(control.named("setAudio"),
              (std::vector<std::string>{"setAudioMuted(false)", "setAudioVolume(50)", "setAudioMuted(true)",
                                        "setAudioVolume(80)"}));
    EXPECT_EQ(window.calls.back(), "showVolumeButtons(true)");
    EXPECT_EQ(listener.audioVolume(), 80);
}

TEST_F(ControlSettingsTest, TheVolumePopupsReportIsKeptShownOnTheButtonsAndSetMutedFirst) {
    ControlSettings listener(control, setup, constants, window, notice);
    for (const auto& [volume, muted] : {std::pair{35, false}, std::pair{80, true}}) {
        // One listener serves both reports, so the logs are emptied to hold only the calls of the
        // present one.
        control.calls.clear();
        window.calls.clear();
        listener.onAudioVolumeChanged(volume, muted);
        const std::string mutedText = muted ? "true" : "false";
        EXPECT_EQ(window.calls, std::vector<std::string>{"showVolumeButtons(" + mutedText + ")"});
        // Muting is set first, then the volume. In the second report 80 is still sent although the
        // sound is muted, so muting does not replace the volume with 0.
        EXPECT_EQ(control.calls,
                  (std::vector<std::string>{"setAudioMuted(" + mutedText + ")",
                                            "setAudioVolume(" + std::to_string(volume) + ")"}));
        // What the close stores.
        EXPECT_EQ(listener.audioVolume(), volume);
        EXPECT_EQ(listener.audioMuted(), muted);
    }
}

TEST_F(ControlSettingsTest, WithoutStoredSequencesARunningSequencerStopsAndItsButtonIsDisabled) {
    struct Case {
        const char* name;
        int steps;
        bool running;
        std::uint32_t rights;
        std::vector<std::string> expected;
    };
    // The button needs both a stored step and the live right. If either is missing it is disabled,
    // and a running sequencer is stopped first; a sequencer that does not run gets no stop call.
    const Case cases[] = {
        {"none stored, running",
         0,
         true,
         app::User::kAllRights,
         {"stopSequencer", "setSequenceButtonEnabled(false)"}},
        {"none stored, stopped", 0, false, app::User::kAllRights, {"setSequenceButtonEnabled(false)"}},
        {"stored, live right", 2, true, app::User::kRemoteLive, {"setSequenceButtonEnabled(true)"}},
        {"stored, no live right, running",
         2,
         true,
         app::User::kRemotePlayback,
         {"stopSequencer", "setSequenceButtonEnabled(false)"}},
    };
    set("sequence/Duration", 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowLog freshWindow;
        freshWindow.sequenceSteps = c.steps;
        freshWindow.sequencer = c.running;
        freshWindow.rights = c.rights;
        // The listener has to follow the window's state, since that state is what differs between
        // the cases; the control is shared because this group makes no call to it.
        ControlSettings listener(control, setup, constants, freshWindow, notice);
        listener.onSetupChanged(app::Setup::kSequence);
        EXPECT_EQ(freshWindow.calls, c.expected);
        // The duration is read in each case, also where the sequencer was stopped and its button
        // disabled.
        EXPECT_EQ(listener.sequenceDurationSeconds(), 7);
    }
}

TEST_F(ControlSettingsTest, RightsDecideTheVoiceAndBackupButtonsAndTheSetupMenu) {
    // The camera offers both PTZ and voice, so whatever is switched off below is due to the
    // rights.
    control.ptz = true;
    control.voice = true;
    control.setCamera(5);
    // Removes the entry that setCamera has just made. The camera itself stays at 5.
    control.calls.clear();
    struct Case {
        const char* name;
        std::uint32_t rights;
        std::vector<std::string> control;
        std::vector<std::string> window;
    };
    // Voice is switched off in three places when the right is missing: the button is unchecked,
    // then disabled, and the control's transmission is ended. With the right, no transmission call
    // is made, so the present state is left alone. The PTZ panel is told what the camera offers,
    // even to a user without the PTZ right.
    const Case cases[] = {
        {"every right",
         app::User::kAllRights,
         {"PtzAvailable(5)", "VoiceAvailable(5)"},
         {"updateTreeButtons", "updatePtzPanel(true)", "setVoiceButtonEnabled(true)",
          "setSetupMenuItems(true, true)"}},
        // The camera supports voice, the user may not use it: the button is off and so is the
        // control's transmission.
        {"live and setup, no voice",
         app::User::kRemoteLive | app::User::kSetup,
         {"PtzAvailable(5)", "VoiceAvailable(5)", "setVoiceTransmission(false)"},
         {"updateTreeButtons", "updatePtzPanel(true)", "uncheckVoiceButton", "setVoiceButtonEnabled(false)",
          "setSetupMenuItems(true, false)"}},
        {"remote setup only",
         app::User::kRemoteSetup,
         {"PtzAvailable(5)", "VoiceAvailable(5)", "setVoiceTransmission(false)"},
         {"updateTreeButtons", "updatePtzPanel(true)", "uncheckVoiceButton", "setVoiceButtonEnabled(false)",
          "setSetupMenuItems(false, true)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.calls.clear();
        WindowLog freshWindow;
        freshWindow.rights = c.rights;
        ControlSettings listener(control, setup, constants, freshWindow, notice);
        listener.onSetupChanged(app::Setup::kUsers);
        // PtzAvailable and VoiceAvailable are asked whatever the rights are, so the rights are
        // applied to the answers and do not save the questions.
        EXPECT_EQ(control.calls, c.control);
        EXPECT_EQ(freshWindow.calls, c.window);
    }

    WindowLog backupWindow;
    ControlSettings listener(control, setup, constants, backupWindow, notice);
    // The rights are changed on the window after the listener was made, so they must be read at
    // each call. The playback right does not count as the backup right.
    backupWindow.rights = app::User::kRemotePlayback;
    listener.enableBackupButton(true);
    backupWindow.rights = app::User::kRemoteBackup;
    listener.enableBackupButton(true);
    // The right is there this time, but a request to disable stays a request to disable.
    listener.enableBackupButton(false);
    EXPECT_EQ(backupWindow.calls,
              (std::vector<std::string>{"setBackupButtonEnabled(false)", "setBackupButtonEnabled(true)",
                                        "setBackupButtonEnabled(false)"}));
}

TEST_F(ControlSettingsTest, TheListenerHearsTheStoreWhileItLivesAndNotAfter) {
    {
        // Making the listener is all it takes to be registered with the store; the notice on the
        // next line goes to the store and not to the listener.
        ControlSettings listener(control, setup, constants, window, notice);
        setup.notifyListeners(app::Setup::kLanguage);
    }
    // By now the inner block has ended the listener, which must have left the store by itself. If
    // it had not, this notice would reach a destroyed object; the single entries below show that
    // nothing more was done.
    setup.notifyListeners(app::Setup::kLanguage);
    EXPECT_EQ(control.calls, std::vector<std::string>{"setLanguageID(0x411)"});
    EXPECT_EQ(notice.flags_, std::vector<int>{app::Setup::kLanguage});
}

}  // namespace
}  // namespace monitor
