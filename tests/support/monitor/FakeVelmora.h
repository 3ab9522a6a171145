/*
 * Stands in for velmora::IVelmora: the window under test talks to the interface, while the test
 * sets answers beforehand and reads the log afterwards. A call's line and its answer meet in one
 * place under one mutex, and events run the other way, from a fire function through the private
 * fire template to the advised sink. The sink pointer and the current camera are atomics outside
 * that mutex; the remaining state is plain and needs it wherever threads can meet. Answers are
 * best set before the window starts, and events fired after it has advised its sink, since an
 * event without a sink is dropped, not kept for later.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/DvrStatus.h"
#include "control/Velmora.h"

namespace monitor::testing {

// The screen control as a test plays it: every method call and property write is one line of
// its log ("SetLiveCamera(0, \"Gate\", \"127.0.0.1\", 9000, ...)", "setCamera(3)"), property
// reads answer what was last written, and each event has a fire function that calls the
// advised sink. Any thread may call it, as the control's media threads fire events.
class FakeVelmora final : public velmora::IVelmora {
public:
    // What GetLiveSiteInfo and GetPlaybackSiteInfo answer for a camera.
    struct SiteInfo {
        // The members match the six out-parameters of the two site info getters. siteCamera is
        // separate from the camera number the entry is stored under, so screen camera 3 may well
        // answer siteCamera 0.
        std::string siteName;
        std::string address;
        // Signed 16 bits, as the interface has it, so ports up to 32767 keep their value; 40000
        // would be held as -25536, and a test comparing ports has to compare in the same type.
        std::int16_t port = 0;
        std::int16_t siteCamera = 0;
        std::string cameraTitle;
        std::string siteId;
    };

    FakeVelmora();

    // The log so far, and the lines that begin with prefix.
    std::vector<std::string> calls() const;
    // The prefix is matched as text, not as a method name: "DisconnectLive" also finds the
    // "DisconnectLiveAll(" lines, and "GetScreenshot" those of GetScreenshotEx. Include the
    // opening bracket, as in "DisconnectLive(", to get one method only, and the comma or closing
    // bracket to pin down a number, as "setCamera(3" also begins "setCamera(30)".
    std::vector<std::string> callsStartingWith(std::string_view prefix) const;
    // Lets a test look at one step alone: let the window start, clear the log, do the step, then
    // read calls().
    void clearCalls();
    // Whether calls are logged (on at first). Off, the fake answers as before and logs nothing,
    // so a benchmark times the caller rather than the log's growth.
    void keepCallLog(bool keep);
    // What the named method answers from now on (a bool method: non-zero for true). Init and
    // the disconnect-all methods answer true until told otherwise, every other method 0.
    void setResult(std::string_view method, std::int64_t value);
    // One entry serves both the live and the playback getter, so the two cannot be given different
    // answers for the same camera number.
    void setSiteInfo(std::int16_t camera, SiteInfo info);
    // What GetLocalStorageInfo answers for the path from now on; any other path: empty.
    void setLocalStorageInfo(std::string path, velmora::Variant storages);
    // What GetScreenshotEx hands out besides its answer: the picture's bytes (none: no stream)
    // and the error text.
    void setScreenshot(std::vector<std::uint8_t> bytes, std::string error);
    // What GetLiveDvrStatus fills in from now on; unset, it leaves the object as it came.
    void setDvrStatus(const velmora::DvrStatus& status);
    // The sink last advised (null after advise(nullptr)), and whether release() was called.
    velmora::IVelmoraEvents* currentSink() const;
    // The two objects of each LiveCameraDragDropped, read by DISPID while the call ran:
    // "connection 1=3 2=Gate ..." (DISPIDs 1-9) and "camera 1=Title ..." (DISPIDs 1-5); integers
    // and flags as numbers, texts as they are.
    std::vector<std::string> droppedObjects() const;
    // Since release() leaves the object alive, a test can still ask this, and read the log, after
    // the window has let go of the control.
    bool released() const;

    // There is one slot for the sink, so advising a second one replaces the first. The pointer is
    // held without ownership: whoever owns the sink must advise(nullptr) before destroying it, or
    // the next fired event would call a dead object.
    void advise(velmora::IVelmoraEvents* sink) override;
    // The test owns the fake: release only records the call.
    void release() override;

    // From here to setDragDroppable each property is a const reader and a writer over one member
    // at the end of the class. Only the writer leaves a line, for example "setLayout(2)", so a
    // window that polls a property does not fill the log.
    std::uint32_t LanguageID() const override;
    void setLanguageID(std::uint32_t value) override;
    std::int32_t DateFormat() const override;
    void setDateFormat(std::int32_t value) override;
    std::int32_t TimeFormat() const override;
    void setTimeFormat(std::int32_t value) override;
    std::int16_t AlphaBlending() const override;
    void setAlphaBlending(std::int16_t value) override;
    std::int16_t MaxCameraCount() const override;
    void setMaxCameraCount(std::int16_t value) override;
    std::int16_t Camera() const override;
    void setCamera(std::int16_t value) override;
    std::int32_t Layout() const override;
    void setLayout(std::int32_t value) override;
    std::uint32_t BackgroundColor() const override;
    void setBackgroundColor(std::uint32_t value) override;
    std::uint32_t CovertedBackgroundColor() const override;
    void setCovertedBackgroundColor(std::uint32_t value) override;
    std::uint32_t VideoLossBackgroundColor() const override;
    void setVideoLossBackgroundColor(std::uint32_t value) override;
    std::uint32_t TextColor() const override;
    void setTextColor(std::uint32_t value) override;
    std::uint32_t BorderColor() const override;
    void setBorderColor(std::uint32_t value) override;
    std::uint32_t MarkedBorderColor() const override;
    void setMarkedBorderColor(std::uint32_t value) override;
    std::uint32_t DraggingBorderColor() const override;
    void setDraggingBorderColor(std::uint32_t value) override;
    std::int16_t AudioVolume() const override;
    void setAudioVolume(std::int16_t value) override;
    bool AudioMuted() const override;
    void setAudioMuted(bool value) override;
    bool VoiceTransmission() const override;
    void setVoiceTransmission(bool value) override;
    bool AspectRatio() const override;
    void setAspectRatio(bool value) override;
    bool MessageVisible() const override;
    void setMessageVisible(bool value) override;
    bool Reconnectable() const override;
    void setReconnectable(bool value) override;
    bool DragDroppable() const override;
    void setDragDroppable(bool value) override;
    // Answers true with nothing set, so a window's start-up gets past it; setResult("Init", 0)
    // plays a control that fails to start.
    bool Init(std::int16_t mode) override;
    void Cleanup() override;
    std::string Version() override;
    bool Visible() override;
    // The four connection questions have no connection state behind them in this class: what they
    // answer is what setResult gave them. Results are kept by method name alone, so
    // setResult("Connected", 1) says yes for camera 0 and camera 5 alike, and a test that fires a
    // connected event sets these too if the window asks.
    bool Connecting(std::int16_t camera) override;
    bool Connected(std::int16_t camera) override;
    bool ConnectingAny() override;
    bool ConnectedAny() override;
    void WindowMovingSizing(bool doing) override;
    void WindowPosChanged() override;
    void ShowMessage(std::string_view text, std::uint32_t autoHideDelay) override;
    void HideMessage() override;
    void ShowLoading(std::string_view text) override;
    void HideLoading() override;
    void ShowSignBoard(std::string_view text, std::uint32_t autoHideDelay) override;
    void HideSignBoard() override;
    void FullScreen() override;
    void SiteDragging(std::int32_t x, std::int32_t y) override;
    std::int16_t CameraDragging(std::int32_t x, std::int32_t y) override;
    std::int16_t DragStopped(bool dropped, std::int32_t x, std::int32_t y) override;
    void GetScreenshot(velmora::Ref<velmora::ImageStream>* stream) override;
    // Set answers are 64-bit integers, so a rate given through setResult is a whole number; 1500
    // can be played, 1500.5 cannot.
    double UploadBps() override;
    double DownloadBps() override;
    void ShowPlaybackSignBoard(std::int16_t speed, std::uint32_t autoHideDelay) override;
    void HidePlaybackSignBoard() override;
    void InitLiveCamera() override;
    void SetLiveCamera(std::int16_t camera, std::string_view name, std::string_view addr, std::int16_t port,
                       std::string_view user, std::string_view passwd, std::int16_t siteCamera,
                       std::string_view siteID, std::uint32_t siteData) override;
    void ConnectLive() override;
    // The objects belong to the caller and may be gone once the call returns, so their values are
    // kept as text in _dropped instead of the pointers.
    void LiveCameraDragDropped(velmora::ComConnectionInfo* connectionInfo,
                               velmora::ComCameraInfo* cameraInfo) override;
    // Answers false until setResult says otherwise, unlike DisconnectLiveAll, which starts out
    // true. A test of a single camera's disconnect that should succeed has to set "DisconnectLive"
    // first.
    bool DisconnectLive(std::int16_t camera, bool waitable, std::uint32_t timeout) override;
    bool DisconnectLiveAll(bool waitable, std::uint32_t timeout) override;
    bool PtzAvailable(std::int16_t camera) override;
    bool VoiceAvailable(std::int16_t camera) override;
    void SendPtzCommand(std::int16_t camera, std::int32_t command, std::int32_t arg) override;
    void SendPtzPresetCommand(std::int16_t camera, std::int32_t command, std::int16_t id,
                              std::string_view label) override;
    void SendAlarmCommand(std::int16_t camera, std::int16_t ch, bool on) override;
    void SendAlarmResetCommand(std::int16_t camera) override;
    // The answer leaves through the out-parameters, so it comes from setSiteInfo for this camera;
    // setResult has no part in it.
    void GetLiveSiteInfo(std::int16_t camera, std::string* siteName, std::string* address, std::int16_t* port,
                         std::int16_t* siteCamera, std::string* cameraTitle, std::string* siteID) override;
    void GetLivePtzPresetLabels(std::int16_t camera, velmora::Variant* labels) override;
    // With no status set, the caller sees the values it put in the object itself, not zeros, so a
    // test can tell an untouched object from one that was filled in with zeros.
    void GetLiveDvrStatus(std::int16_t camera, velmora::ComDvrStatus* status) override;
    // The returned flag and the outputs are set separately. To play a success, give the bytes with
    // setScreenshot and also call setResult("GetScreenshotEx", 1), as the flag is false by
    // default; to play a failure, setting the error text is enough.
    bool GetScreenshotEx(velmora::Ref<velmora::ImageStream>* stream, std::string* error) override;
    void InitPlaybackCamera() override;
    void SetPlaybackCamera(std::int16_t screenCamera, std::string_view name, std::string_view addr,
                           std::int16_t port, std::string_view user, std::string_view passwd,
                           std::int16_t siteCamera, std::string_view siteID, std::uint32_t siteData) override;
    void ConnectPlayback() override;
    bool DisconnectPlayback(std::int16_t camera, bool waitable, std::uint32_t timeout) override;
    bool DisconnectPlaybackAll(bool waitable, std::uint32_t timeout) override;
    void RequestRecordingCalendar(std::int16_t camera) override;
    void RequestRecordingTimeSlice(std::int16_t camera, velmora::OleDate from, velmora::OleDate to) override;
    void Play(std::int16_t camera, std::int32_t type, velmora::OleDate from, velmora::OleDate to,
              std::int32_t direction, std::int32_t argument) override;
    void Pause(std::int16_t camera) override;
    void RequestRecordingSectionList(std::int16_t camera, velmora::OleDate from,
                                     velmora::OleDate to) override;
    void RequestEventCalendar(std::int16_t camera) override;
    void RequestEventList(std::int16_t camera, velmora::OleDate from, velmora::OleDate to,
                          std::uint32_t channelMask, std::uint32_t eventMask,
                          std::uint32_t maxItemCount) override;
    void RequestEventListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) override;
    void JumpToEvent(std::int16_t camera, velmora::ComEventInfo* event) override;
    void RequestTextInCalendar(std::int16_t camera) override;
    void RequestTextInList(std::int16_t camera, velmora::OleDate from, velmora::OleDate to,
                           bool caseSensitive, const velmora::Variant& strings,
                           std::uint32_t maxItemCount) override;
    void RequestTextInListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) override;
    void JumpToTextIn(std::int16_t camera, velmora::ComTextInInfo* textIn) override;
    void StartBackup(std::int32_t type, std::string_view filename, velmora::OleDate from, velmora::OleDate to,
                     std::uint32_t channelMask, bool preview) override;
    void CancelBackup() override;
    // The answer is a Variant and depends on the path, so it has a map of its own; a number given
    // to setResult could not express it.
    velmora::Variant GetLocalStorageInfo(std::string_view path) override;
    void GetPlaybackSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                             std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                             std::string* siteID) override;
    void ConnectSetup(std::string_view name, std::string_view addr, std::int16_t port, std::string_view user,
                      std::string_view passwd, std::string_view siteID) override;
    bool DisconnectSetup(bool waitable, std::uint32_t timeout) override;
    void Upgrade(std::string_view filename, std::string_view packageCode, std::int32_t packageInfoLength,
                 bool littleEndian) override;
    void RequestStorageList() override;
    void RequestStorageChange(std::string_view id) override;
    void SetupExport(std::int16_t handle, bool state, std::string_view filePath) override;
    void SetupImport(std::int16_t handle, bool state, std::string_view filePath) override;

    // The event is called directly, on the thread that calls the fire function, and control comes
    // back when the handler has finished. A test that wants an event to arrive from a media thread
    // must therefore call the function from a thread of its own.
    void fireCameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y);
    void fireCameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y);
    void fireCameraRClicked(std::int16_t camera, std::int32_t x, std::int32_t y);
    void fireCameraRDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y);
    void fireCameraChanged(std::int16_t prevCamera, std::int16_t newCamera);
    void fireLayoutChanged(std::int32_t prevLayout, std::int32_t newLayout);
    void fireLiveConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                           std::uint32_t siteData, std::uint32_t siteCameraMask);
    void fireLiveDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                              std::uint32_t siteData, std::int32_t reason, std::int32_t error);
    // info is passed as a bare pointer, so the object has to stay alive until the call returns.
    void fireLiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, velmora::ComRemoteSystemInfo* info);
    void fireLiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, const velmora::Variant& infos);
    void fireLiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, std::int16_t camera, std::string_view title);
    void fireLiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                      std::string_view siteID, std::int16_t camera, std::int32_t status);
    void fireLiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                      std::string_view siteID, std::int16_t camera, std::int32_t covertLevel);
    void fireLiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::int16_t camera, bool available);
    void fireLiveCameraVoiceAvailableReceived(std::string_view siteName, std::string_view address,
                                              std::string_view siteID, std::int16_t camera, bool available);
    void fireLiveVoiceTransmissionReady();
    void fireLiveVoiceTransmissionStopped(std::int32_t reason);
    void firePlaybackConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                               std::uint32_t siteData, std::uint32_t siteCameraMask);
    void firePlaybackDisconnected(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                  std::int32_t error);
    void firePlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, velmora::ComRemoteSystemInfo* info);
    void firePlaybackRecordingCalendarReceived(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, const velmora::Variant& dates);
    void firePlaybackRecordingTimeSliceReceived(std::string_view siteName, std::string_view address,
                                                std::string_view siteID, const velmora::Variant& timeSlices);
    void firePlaybackRecordingSectionListReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, velmora::OleDate from,
                                                  velmora::OleDate to, const velmora::Variant& sectionList);
    void firePlaybackTimeChanged(std::string_view siteName, std::string_view address, std::string_view siteID,
                                 velmora::OleDate time);
    void firePlaybackPaused(std::string_view siteName, std::string_view address, std::string_view siteID,
                            std::int32_t reason);
    void firePlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, const velmora::Variant& dates);
    // The two flags are independent of the events given, so a test can play a first page with
    // false and true, a middle page with true and true, or a page that is the only one with false
    // and false.
    void firePlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                       std::string_view siteID, bool hasPrevious, bool hasNext,
                                       const velmora::Variant& events);
    void firePlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, const velmora::Variant& dates);
    void firePlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, bool hasPrevious, bool hasNext,
                                        const velmora::Variant& events);
    // The caller keeps hold of the preview stream while the call runs, as only a bare pointer is
    // handed over.
    void firePlaybackPlayStarted(std::string_view siteName, std::string_view address, std::string_view siteID,
                                 std::int32_t type, velmora::ImageStream* preview);
    void firePlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                         std::string_view siteID, std::int16_t camera,
                                         std::string_view sentence);
    void firePlaybackBackupProgress(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, std::int32_t percent);
    void firePlaybackBackupCompleted(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, std::int32_t result);
    void firePlaybackTextInReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, std::string_view text, bool transactionStart,
                                    bool transactionEnd);
    void firePlaybackCameraTitleChanged(std::int16_t camera, std::string_view title);
    void fireSetupConnected(std::string_view siteName, std::string_view address, std::string_view siteID);
    void fireSetupDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                               std::int32_t reason, std::int32_t error);
    // These are the same three values that Upgrade takes after the file name, so a test can fire
    // them here and look for them in the "Upgrade(" line the window causes.
    void fireUpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                  bool littleEndian);
    void fireUpgradeCompleted();
    void fireUpgradeFailed(std::int32_t reason, std::int32_t error);
    void firePlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                         std::string_view siteID, const velmora::Variant& storages);
    void firePlaybackStorageChanged();
    // handle has the type that SetupExport takes, so a test can fire back the number it saw in the
    // logged call.
    void fireExportReceived(std::int16_t handle, std::int32_t fileType);
    void fireImportReceived(std::int16_t handle);

private:
    // Calls the event on the advised sink, if there is one.
    template <class... Params, class... Args>
    void fire(void (velmora::IVelmoraEvents::*event)(Params...), Args&&... args) {
        // The sink is read once and the same pointer is tested and called, so an advise(nullptr)
        // on another thread cannot turn it null in between. No lock is held during the call, which
        // lets a handler call back into the fake; with _mutex held, its first logged call would
        // deadlock. Params come from the event and Args from the caller, deduced apart, so an int
        // literal may be passed for an int16_t parameter.
        if (velmora::IVelmoraEvents* sink = currentSink()) {
            (sink->*event)(std::forward<Args>(args)...);
        }
    }
    // Takes a finished line, so the caller has paid for building the text whether or not the log
    // is kept; answer avoids that for calls a benchmark repeats.
    std::int64_t record(const std::string& line, std::string_view method = {});
    // The answer set for method, logging the line line() makes only while the log is kept.
    template <class Line>
    std::int64_t answer(std::string_view method, const Line& line) {
        // Held over both the logging and the lookup, so lines from several threads go in whole and
        // one after another. line() runs under this lock too and must not call anything that takes
        // _mutex, such as a read of the log, because a std::mutex cannot be locked twice by one
        // thread.
        std::lock_guard lock(_mutex);
        // With the log off, line() is not even called, so no text is formatted; the lookup below
        // still runs, and the answer stays the same.
        if (_keepCallLog) {
            _calls.push_back(line());
        }
        // A method without an entry answers 0, so one that should say true from the start needs an
        // entry of its own. After setResult("PtzAvailable", 1), for instance, the lookup finds 1,
        // while VoiceAvailable still gives 0.
        const auto found = _results.find(method);
        return found != _results.end() ? found->second : 0;
    }
    // Returns a copy, so the caller can fill its out-parameters without holding a reference into a
    // map that another thread may be changing.
    SiteInfo siteInfo(std::int16_t camera) const;

    // Mutable because const members such as calls() read the guarded state as well. A new plain
    // field that media threads and the test both touch belongs under this mutex.
    mutable std::mutex _mutex;
    std::vector<std::string> _calls;
    bool _keepCallLog = true;
    std::vector<std::string> _dropped;
    // std::less<> lets a string_view be looked up without building a std::string for each call.
    // Names are compared exactly, including case, so a misspelt one is never found and the method
    // keeps its default answer.
    std::map<std::string, std::int64_t, std::less<>> _results;
    std::map<std::int16_t, SiteInfo> _siteInfos;
    // Paths are compared as text: the same folder written with a trailing separator is another
    // key.
    std::map<std::string, velmora::Variant, std::less<>> _localStorages;
    std::vector<std::uint8_t> _screenshot;
    std::string _screenshotError;
    // Optional, so that "nothing set" stays distinct from a status whose values all happen to be
    // zero.
    std::optional<velmora::DvrStatus> _dvrStatus;
    // Read without the mutex: every event fired asks for the sink, and every refresh for the
    // camera, so that a storm of events measures the window rather than this stand-in.
    std::atomic<velmora::IVelmoraEvents*> _sink{nullptr};
    bool _released = false;
    // The empty braces give zero or false, so a property read before its first write has a defined
    // value.
    std::uint32_t _languageID = {};
    std::int32_t _dateFormat = {};
    std::int32_t _timeFormat = {};
    std::int16_t _alphaBlending = {};
    std::int16_t _maxCameraCount = {};
    std::atomic<std::int16_t> _camera{0};
    std::int32_t _layout = {};
    std::uint32_t _backgroundColor = {};
    std::uint32_t _covertedBackgroundColor = {};
    std::uint32_t _videoLossBackgroundColor = {};
    std::uint32_t _textColor = {};
    std::uint32_t _borderColor = {};
    std::uint32_t _markedBorderColor = {};
    std::uint32_t _draggingBorderColor = {};
    std::int16_t _audioVolume = {};
    bool _audioMuted = {};
    bool _voiceTransmission = {};
    bool _aspectRatio = {};
    bool _messageVisible = {};
    bool _reconnectable = {};
    bool _dragDroppable = {};
};

}  // namespace monitor::testing
