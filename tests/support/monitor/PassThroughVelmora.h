/*
 * Wraps a working IVelmora and notes each method call and property write as text before passing it
 * to the wrapped control with the same arguments. Results and out-parameters come back from the
 * control untouched and are not part of the log. Events do not pass through here: the sink is
 * handed to the control, which calls it directly. The log is a plain vector without a lock, so
 * calls and reads of it have to stay on one thread. Destroying the recorder releases the control,
 * which ties the two lifetimes together.
 */
#pragma once

#include <string>
#include <vector>

#include "control/Velmora.h"
#include "tests/control/Describe.h"

namespace velmora::testing {

// The real screen control seen through a recorder: every call that is not a property read is
// logged as "Name(arg, ...)" and then handed on, so a journey asserts the calls the window made
// as well as what the control did with them. Takes the control over: its release releases the
// control. UI thread only, as the control is.
class PassThroughVelmora final : public IVelmora {
public:
    // Only a reference is kept, so the control must exist for as long as the recorder does. From
    // here on the recorder is responsible for releasing it, and nobody else may do so.
    explicit PassThroughVelmora(IVelmora& inner) : _inner(inner) {}
    // The one place where the control is released. Calls through the recorder end here, and a test
    // that still needs the log has to copy calls before the recorder goes.
    ~PassThroughVelmora() override { _inner.release(); }
    // A copy would refer to the same control, and its destructor would release that control a
    // second time.
    PassThroughVelmora(const PassThroughVelmora&) = delete;
    PassThroughVelmora& operator=(const PassThroughVelmora&) = delete;

    // Every logged call, in order.
    std::vector<std::string> calls;

    // Passed on without a line, so a test comparing the whole log does not expect one. The
    // window's own sink reaches the control, and its events arrive as they would without the
    // recorder.
    void advise(IVelmoraEvents* sink) override { _inner.advise(sink); }

    // Property reads go straight to the control and leave no trace, so the log does not depend on
    // how often the window looks at a property. What is read is the control's own value, which
    // need not be the last one written if the control adjusts it.
    std::uint32_t LanguageID() const override { return _inner.LanguageID(); }
    void setLanguageID(std::uint32_t value) override {
        // The line is added before the control is called, here and in every logged method. If the
        // control fires an event during the call and the window answers with another call, the
        // outer line therefore stands first and the inner one after it. It is also there when the
        // call throws.
        calls.push_back(describeCall("setLanguageID", value));
        _inner.setLanguageID(value);
    }
    std::int32_t DateFormat() const override { return _inner.DateFormat(); }
    void setDateFormat(std::int32_t value) override {
        calls.push_back(describeCall("setDateFormat", value));
        _inner.setDateFormat(value);
    }
    std::int32_t TimeFormat() const override { return _inner.TimeFormat(); }
    void setTimeFormat(std::int32_t value) override {
        calls.push_back(describeCall("setTimeFormat", value));
        _inner.setTimeFormat(value);
    }
    std::int16_t AlphaBlending() const override { return _inner.AlphaBlending(); }
    void setAlphaBlending(std::int16_t value) override {
        calls.push_back(describeCall("setAlphaBlending", value));
        _inner.setAlphaBlending(value);
    }
    std::int16_t MaxCameraCount() const override { return _inner.MaxCameraCount(); }
    void setMaxCameraCount(std::int16_t value) override {
        calls.push_back(describeCall("setMaxCameraCount", value));
        _inner.setMaxCameraCount(value);
    }
    std::int16_t Camera() const override { return _inner.Camera(); }
    // The line holds the number the window asked for. Whether the control accepted it shows in
    // Camera(), so a journey can assert both.
    void setCamera(std::int16_t value) override {
        calls.push_back(describeCall("setCamera", value));
        _inner.setCamera(value);
    }
    std::int32_t Layout() const override { return _inner.Layout(); }
    void setLayout(std::int32_t value) override {
        calls.push_back(describeCall("setLayout", value));
        _inner.setLayout(value);
    }
    std::uint32_t BackgroundColor() const override { return _inner.BackgroundColor(); }
    void setBackgroundColor(std::uint32_t value) override {
        calls.push_back(describeCall("setBackgroundColor", value));
        _inner.setBackgroundColor(value);
    }
    std::uint32_t CovertedBackgroundColor() const override { return _inner.CovertedBackgroundColor(); }
    void setCovertedBackgroundColor(std::uint32_t value) override {
        calls.push_back(describeCall("setCovertedBackgroundColor", value));
        _inner.setCovertedBackgroundColor(value);
    }
    std::uint32_t VideoLossBackgroundColor() const override { return _inner.VideoLossBackgroundColor(); }
    void setVideoLossBackgroundColor(std::uint32_t value) override {
        calls.push_back(describeCall("setVideoLossBackgroundColor", value));
        _inner.setVideoLossBackgroundColor(value);
    }
    std::uint32_t TextColor() const override { return _inner.TextColor(); }
    void setTextColor(std::uint32_t value) override {
        calls.push_back(describeCall("setTextColor", value));
        _inner.setTextColor(value);
    }
    std::uint32_t BorderColor() const override { return _inner.BorderColor(); }
    void setBorderColor(std::uint32_t value) override {
        calls.push_back(describeCall("setBorderColor", value));
        _inner.setBorderColor(value);
    }
    std::uint32_t MarkedBorderColor() const override { return _inner.MarkedBorderColor(); }
    void setMarkedBorderColor(std::uint32_t value) override {
        calls.push_back(describeCall("setMarkedBorderColor", value));
        _inner.setMarkedBorderColor(value);
    }
    std::uint32_t DraggingBorderColor() const override { return _inner.DraggingBorderColor(); }
    void setDraggingBorderColor(std::uint32_t value) override {
        calls.push_back(describeCall("setDraggingBorderColor", value));
        _inner.setDraggingBorderColor(value);
    }
    std::int16_t AudioVolume() const override { return _inner.AudioVolume(); }
    void setAudioVolume(std::int16_t value) override {
        calls.push_back(describeCall("setAudioVolume", value));
        _inner.setAudioVolume(value);
    }
    bool AudioMuted() const override { return _inner.AudioMuted(); }
    void setAudioMuted(bool value) override {
        calls.push_back(describeCall("setAudioMuted", value));
        _inner.setAudioMuted(value);
    }
    bool VoiceTransmission() const override { return _inner.VoiceTransmission(); }
    void setVoiceTransmission(bool value) override {
        calls.push_back(describeCall("setVoiceTransmission", value));
        _inner.setVoiceTransmission(value);
    }
    bool AspectRatio() const override { return _inner.AspectRatio(); }
    void setAspectRatio(bool value) override {
        calls.push_back(describeCall("setAspectRatio", value));
        _inner.setAspectRatio(value);
    }
    bool MessageVisible() const override { return _inner.MessageVisible(); }
    void setMessageVisible(bool value) override {
        calls.push_back(describeCall("setMessageVisible", value));
        _inner.setMessageVisible(value);
    }
    bool Reconnectable() const override { return _inner.Reconnectable(); }
    void setReconnectable(bool value) override {
        calls.push_back(describeCall("setReconnectable", value));
        _inner.setReconnectable(value);
    }
    bool DragDroppable() const override { return _inner.DragDroppable(); }
    void setDragDroppable(bool value) override {
        calls.push_back(describeCall("setDragDroppable", value));
        _inner.setDragDroppable(value);
    }
    bool Init(std::int16_t mode) override {
        // The line carries the argument only. Whether Init succeeded goes back to the window, and
        // a test that wants to know has to look at what happened next.
        calls.push_back(describeCall("Init", mode));
        return _inner.Init(mode);
    }
    void Cleanup() override {
        calls.push_back(describeCall("Cleanup"));
        _inner.Cleanup();
    }
    std::string Version() override {
        // Version, like Visible and the connection questions after it, is a method and not a
        // property, so asking is logged although it changes nothing. A test that compares the
        // complete log has to allow for these, or pick out the lines it cares about.
        calls.push_back(describeCall("Version"));
        return _inner.Version();
    }
    bool Visible() override {
        calls.push_back(describeCall("Visible"));
        return _inner.Visible();
    }
    bool Connecting(std::int16_t camera) override {
        // A window that asks about each camera in turn leaves one line for each: asking about
        // cameras 0 to 3 makes four lines, in the order asked.
        calls.push_back(describeCall("Connecting", camera));
        return _inner.Connecting(camera);
    }
    bool Connected(std::int16_t camera) override {
        calls.push_back(describeCall("Connected", camera));
        return _inner.Connected(camera);
    }
    bool ConnectingAny() override {
        calls.push_back(describeCall("ConnectingAny"));
        return _inner.ConnectingAny();
    }
    bool ConnectedAny() override {
        calls.push_back(describeCall("ConnectedAny"));
        return _inner.ConnectedAny();
    }
    void WindowMovingSizing(bool doing) override {
        calls.push_back(describeCall("WindowMovingSizing", doing));
        _inner.WindowMovingSizing(doing);
    }
    void WindowPosChanged() override {
        calls.push_back(describeCall("WindowPosChanged"));
        _inner.WindowPosChanged();
    }
    void ShowMessage(std::string_view text, std::uint32_t autoHideDelay) override {
        // The text arrives as a view that may be gone after the call, while the log keeps a string
        // of its own, so the line can be read at any later time.
        calls.push_back(describeCall("ShowMessage", text, autoHideDelay));
        _inner.ShowMessage(text, autoHideDelay);
    }
    void HideMessage() override {
        calls.push_back(describeCall("HideMessage"));
        _inner.HideMessage();
    }
    void ShowLoading(std::string_view text) override {
        calls.push_back(describeCall("ShowLoading", text));
        _inner.ShowLoading(text);
    }
    void HideLoading() override {
        calls.push_back(describeCall("HideLoading"));
        _inner.HideLoading();
    }
    void ShowSignBoard(std::string_view text, std::uint32_t autoHideDelay) override {
        calls.push_back(describeCall("ShowSignBoard", text, autoHideDelay));
        _inner.ShowSignBoard(text, autoHideDelay);
    }
    void HideSignBoard() override {
        calls.push_back(describeCall("HideSignBoard"));
        _inner.HideSignBoard();
    }
    void FullScreen() override {
        calls.push_back(describeCall("FullScreen"));
        _inner.FullScreen();
    }
    void SiteDragging(std::int32_t x, std::int32_t y) override {
        calls.push_back(describeCall("SiteDragging", x, y));
        _inner.SiteDragging(x, y);
    }
    std::int16_t CameraDragging(std::int32_t x, std::int32_t y) override {
        // The number returned is the control's answer for this point and is not logged; the line
        // has just the coordinates. A drag may call this for many points, and each one adds a
        // line.
        calls.push_back(describeCall("CameraDragging", x, y));
        return _inner.CameraDragging(x, y);
    }
    std::int16_t DragStopped(bool dropped, std::int32_t x, std::int32_t y) override {
        // dropped comes first, ahead of the coordinates, in both the line and the call. A bool
        // converts to an integer and back without an error, so a mixed-up order would compile and
        // only show in the behaviour.
        calls.push_back(describeCall("DragStopped", dropped, x, y));
        return _inner.DragStopped(dropped, x, y);
    }
    void GetScreenshot(Ref<ImageStream>* stream) override {
        // stream is where the picture will go. The line is made before the control fills it, so it
        // cannot tell whether a picture came back; the caller finds that in its own variable
        // afterwards.
        calls.push_back(describeCall("GetScreenshot", stream));
        _inner.GetScreenshot(stream);
    }
    double UploadBps() override {
        calls.push_back(describeCall("UploadBps"));
        return _inner.UploadBps();
    }
    double DownloadBps() override {
        calls.push_back(describeCall("DownloadBps"));
        return _inner.DownloadBps();
    }
    void ShowPlaybackSignBoard(std::int16_t speed, std::uint32_t autoHideDelay) override {
        calls.push_back(describeCall("ShowPlaybackSignBoard", speed, autoHideDelay));
        _inner.ShowPlaybackSignBoard(speed, autoHideDelay);
    }
    void HidePlaybackSignBoard() override {
        calls.push_back(describeCall("HidePlaybackSignBoard"));
        _inner.HidePlaybackSignBoard();
    }
    void InitLiveCamera() override {
        // Logged like any other call, so a journey can check the order of the connection steps,
        // for example that the "SetLiveCamera(" lines lie between "InitLiveCamera(" and
        // "ConnectLive(".
        calls.push_back(describeCall("InitLiveCamera"));
        _inner.InitLiveCamera();
    }
    void SetLiveCamera(std::int16_t camera, std::string_view name, std::string_view addr, std::int16_t port,
                       std::string_view user, std::string_view passwd, std::int16_t siteCamera,
                       std::string_view siteID, std::uint32_t siteData) override {
        // name, addr, user, passwd and siteID all have the same type, and so do camera, port and
        // siteCamera. Swapping two of them would compile, so the order here and in the call below
        // must both follow the signature.
        calls.push_back(describeCall("SetLiveCamera", camera, name, addr, port, user, passwd, siteCamera,
                                     siteID, siteData));
        _inner.SetLiveCamera(camera, name, addr, port, user, passwd, siteCamera, siteID, siteData);
    }
    void ConnectLive() override {
        calls.push_back(describeCall("ConnectLive"));
        _inner.ConnectLive();
    }
    void LiveCameraDragDropped(ComConnectionInfo* connectionInfo, ComCameraInfo* cameraInfo) override {
        // Both objects stay the caller's: the recorder passes the pointers on and keeps neither,
        // only the text made from them.
        calls.push_back(describeCall("LiveCameraDragDropped", connectionInfo, cameraInfo));
        _inner.LiveCameraDragDropped(connectionInfo, cameraInfo);
    }
    bool DisconnectLive(std::int16_t camera, bool waitable, std::uint32_t timeout) override {
        // The control may report the disconnect to its sink while this call is still running, and
        // whatever the window then calls is logged after this line, though it is finished before
        // this call returns.
        calls.push_back(describeCall("DisconnectLive", camera, waitable, timeout));
        return _inner.DisconnectLive(camera, waitable, timeout);
    }
    bool DisconnectLiveAll(bool waitable, std::uint32_t timeout) override {
        calls.push_back(describeCall("DisconnectLiveAll", waitable, timeout));
        return _inner.DisconnectLiveAll(waitable, timeout);
    }
    bool PtzAvailable(std::int16_t camera) override {
        calls.push_back(describeCall("PtzAvailable", camera));
        return _inner.PtzAvailable(camera);
    }
    bool VoiceAvailable(std::int16_t camera) override {
        calls.push_back(describeCall("VoiceAvailable", camera));
        return _inner.VoiceAvailable(camera);
    }
    void SendPtzCommand(std::int16_t camera, std::int32_t command, std::int32_t arg) override {
        // command and arg are logged as the plain numbers the window sent, so a test compares with
        // the numeric values and not with names.
        calls.push_back(describeCall("SendPtzCommand", camera, command, arg));
        _inner.SendPtzCommand(camera, command, arg);
    }
    void SendPtzPresetCommand(std::int16_t camera, std::int32_t command, std::int16_t id,
                              std::string_view label) override {
        calls.push_back(describeCall("SendPtzPresetCommand", camera, command, id, label));
        _inner.SendPtzPresetCommand(camera, command, id, label);
    }
    void SendAlarmCommand(std::int16_t camera, std::int16_t ch, bool on) override {
        calls.push_back(describeCall("SendAlarmCommand", camera, ch, on));
        _inner.SendAlarmCommand(camera, ch, on);
    }
    void SendAlarmResetCommand(std::int16_t camera) override {
        calls.push_back(describeCall("SendAlarmResetCommand", camera));
        _inner.SendAlarmResetCommand(camera);
    }
    void GetLiveSiteInfo(std::int16_t camera, std::string* siteName, std::string* address, std::int16_t* port,
                         std::int16_t* siteCamera, std::string* cameraTitle, std::string* siteID) override {
        // camera is the only input; the others are places for the answer. They are passed on as
        // the caller gave them, without a check, so a null one reaches the control just as it
        // would without the recorder.
        calls.push_back(describeCall("GetLiveSiteInfo", camera, siteName, address, port, siteCamera,
                                     cameraTitle, siteID));
        _inner.GetLiveSiteInfo(camera, siteName, address, port, siteCamera, cameraTitle, siteID);
    }
    void GetLivePtzPresetLabels(std::int16_t camera, Variant* labels) override {
        calls.push_back(describeCall("GetLivePtzPresetLabels", camera, labels));
        _inner.GetLivePtzPresetLabels(camera, labels);
    }
    void GetLiveDvrStatus(std::int16_t camera, ComDvrStatus* status) override {
        // The line is made from the object before the control has filled it in. A test that wants
        // the status has to read the object after the call, not the log.
        calls.push_back(describeCall("GetLiveDvrStatus", camera, status));
        _inner.GetLiveDvrStatus(camera, status);
    }
    bool GetScreenshotEx(Ref<ImageStream>* stream, std::string* error) override {
        // Three things come back: the flag, the stream and the error text. None is in the line,
        // which shows that the window asked and not how it went.
        calls.push_back(describeCall("GetScreenshotEx", stream, error));
        return _inner.GetScreenshotEx(stream, error);
    }
    void InitPlaybackCamera() override {
        calls.push_back(describeCall("InitPlaybackCamera"));
        _inner.InitPlaybackCamera();
    }
    void SetPlaybackCamera(std::int16_t screenCamera, std::string_view name, std::string_view addr,
                           std::int16_t port, std::string_view user, std::string_view passwd,
                           std::int16_t siteCamera, std::string_view siteID,
                           std::uint32_t siteData) override {
        // screenCamera is the first argument and siteCamera the seventh, both of them 16-bit
        // numbers. A test that looks for one camera in the log must go by the position.
        calls.push_back(describeCall("SetPlaybackCamera", screenCamera, name, addr, port, user, passwd,
                                     siteCamera, siteID, siteData));
        _inner.SetPlaybackCamera(screenCamera, name, addr, port, user, passwd, siteCamera, siteID, siteData);
    }
    void ConnectPlayback() override {
        calls.push_back(describeCall("ConnectPlayback"));
        _inner.ConnectPlayback();
    }
    bool DisconnectPlayback(std::int16_t camera, bool waitable, std::uint32_t timeout) override {
        calls.push_back(describeCall("DisconnectPlayback", camera, waitable, timeout));
        return _inner.DisconnectPlayback(camera, waitable, timeout);
    }
    bool DisconnectPlaybackAll(bool waitable, std::uint32_t timeout) override {
        calls.push_back(describeCall("DisconnectPlaybackAll", waitable, timeout));
        return _inner.DisconnectPlaybackAll(waitable, timeout);
    }
    void RequestRecordingCalendar(std::int16_t camera) override {
        calls.push_back(describeCall("RequestRecordingCalendar", camera));
        _inner.RequestRecordingCalendar(camera);
    }
    void RequestRecordingTimeSlice(std::int16_t camera, OleDate from, OleDate to) override {
        // from and to share a type, as they do in the other requests for a period, so the line is
        // the place to see that a window passed them in the right order.
        calls.push_back(describeCall("RequestRecordingTimeSlice", camera, from, to));
        _inner.RequestRecordingTimeSlice(camera, from, to);
    }
    void Play(std::int16_t camera, std::int32_t type, OleDate from, OleDate to, std::int32_t direction,
              std::int32_t argument) override {
        // The last four arguments are two dates and then two 32-bit numbers, direction before
        // argument, and type is a third such number near the front. The line keeps the order of
        // the signature, so each is found by its position.
        calls.push_back(describeCall("Play", camera, type, from, to, direction, argument));
        _inner.Play(camera, type, from, to, direction, argument);
    }
    void Pause(std::int16_t camera) override {
        calls.push_back(describeCall("Pause", camera));
        _inner.Pause(camera);
    }
    void RequestRecordingSectionList(std::int16_t camera, OleDate from, OleDate to) override {
        calls.push_back(describeCall("RequestRecordingSectionList", camera, from, to));
        _inner.RequestRecordingSectionList(camera, from, to);
    }
    void RequestEventCalendar(std::int16_t camera) override {
        calls.push_back(describeCall("RequestEventCalendar", camera));
        _inner.RequestEventCalendar(camera);
    }
    void RequestEventList(std::int16_t camera, OleDate from, OleDate to, std::uint32_t channelMask,
                          std::uint32_t eventMask, std::uint32_t maxItemCount) override {
        // channelMask, eventMask and maxItemCount are all unsigned 32-bit numbers side by side.
        // Keep them in this order in both places, as the compiler would accept any other.
        calls.push_back(
            describeCall("RequestEventList", camera, from, to, channelMask, eventMask, maxItemCount));
        _inner.RequestEventList(camera, from, to, channelMask, eventMask, maxItemCount);
    }
    void RequestEventListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) override {
        // Logged under its own name, which begins with that of the first request. A search of the
        // log for "RequestEventList" finds both, while "RequestEventList(" finds just the first
        // requests.
        calls.push_back(describeCall("RequestEventListContinue", camera, maxItemCount, forward));
        _inner.RequestEventListContinue(camera, maxItemCount, forward);
    }
    void JumpToEvent(std::int16_t camera, ComEventInfo* event) override {
        calls.push_back(describeCall("JumpToEvent", camera, event));
        _inner.JumpToEvent(camera, event);
    }
    void RequestTextInCalendar(std::int16_t camera) override {
        calls.push_back(describeCall("RequestTextInCalendar", camera));
        _inner.RequestTextInCalendar(camera);
    }
    void RequestTextInList(std::int16_t camera, OleDate from, OleDate to, bool caseSensitive,
                           const Variant& strings, std::uint32_t maxItemCount) override {
        // strings is borrowed for the call: it is described here and then passed by reference, so
        // the recorder adds no copy of the Variant to what the control receives.
        calls.push_back(
            describeCall("RequestTextInList", camera, from, to, caseSensitive, strings, maxItemCount));
        _inner.RequestTextInList(camera, from, to, caseSensitive, strings, maxItemCount);
    }
    void RequestTextInListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) override {
        calls.push_back(describeCall("RequestTextInListContinue", camera, maxItemCount, forward));
        _inner.RequestTextInListContinue(camera, maxItemCount, forward);
    }
    void JumpToTextIn(std::int16_t camera, ComTextInInfo* textIn) override {
        calls.push_back(describeCall("JumpToTextIn", camera, textIn));
        _inner.JumpToTextIn(camera, textIn);
    }
    void StartBackup(std::int32_t type, std::string_view filename, OleDate from, OleDate to,
                     std::uint32_t channelMask, bool preview) override {
        // The line is added when the backup is asked for. How far it gets and how it ends are
        // reported by events to the sink, which this log does not show.
        calls.push_back(describeCall("StartBackup", type, filename, from, to, channelMask, preview));
        _inner.StartBackup(type, filename, from, to, channelMask, preview);
    }
    void CancelBackup() override {
        calls.push_back(describeCall("CancelBackup"));
        _inner.CancelBackup();
    }
    Variant GetLocalStorageInfo(std::string_view path) override {
        // The Variant the control answers is returned directly, so the log has the path that was
        // asked for and not what was found there.
        calls.push_back(describeCall("GetLocalStorageInfo", path));
        return _inner.GetLocalStorageInfo(path);
    }
    void GetPlaybackSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                             std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                             std::string* siteID) override {
        // Has the same parameters as GetLiveSiteInfo, so only the name in the text tells the two
        // apart in the log. The name and the method called below must agree; nothing checks that
        // they do.
        calls.push_back(describeCall("GetPlaybackSiteInfo", camera, siteName, address, port, siteCamera,
                                     cameraTitle, siteID));
        _inner.GetPlaybackSiteInfo(camera, siteName, address, port, siteCamera, cameraTitle, siteID);
    }
    void ConnectSetup(std::string_view name, std::string_view addr, std::int16_t port, std::string_view user,
                      std::string_view passwd, std::string_view siteID) override {
        // Unlike the live and playback pairs of Set and Connect calls, one call carries the whole
        // address here, so a single line shows where the window meant to connect.
        calls.push_back(describeCall("ConnectSetup", name, addr, port, user, passwd, siteID));
        _inner.ConnectSetup(name, addr, port, user, passwd, siteID);
    }
    bool DisconnectSetup(bool waitable, std::uint32_t timeout) override {
        calls.push_back(describeCall("DisconnectSetup", waitable, timeout));
        return _inner.DisconnectSetup(waitable, timeout);
    }
    void Upgrade(std::string_view filename, std::string_view packageCode, std::int32_t packageInfoLength,
                 bool littleEndian) override {
        // packageInfoLength and littleEndian stand next to each other and convert into one another
        // silently, so their order in both lines matters.
        calls.push_back(describeCall("Upgrade", filename, packageCode, packageInfoLength, littleEndian));
        _inner.Upgrade(filename, packageCode, packageInfoLength, littleEndian);
    }
    void RequestStorageList() override {
        calls.push_back(describeCall("RequestStorageList"));
        _inner.RequestStorageList();
    }
    void RequestStorageChange(std::string_view id) override {
        calls.push_back(describeCall("RequestStorageChange", id));
        _inner.RequestStorageChange(id);
    }
    void SetupExport(std::int16_t handle, bool state, std::string_view filePath) override {
        // SetupExport and SetupImport take the same arguments, so a slip between the two would
        // compile. Change the name in the text and the method called together, or the log would
        // report one and the control do the other.
        calls.push_back(describeCall("SetupExport", handle, state, filePath));
        _inner.SetupExport(handle, state, filePath);
    }
    void SetupImport(std::int16_t handle, bool state, std::string_view filePath) override {
        calls.push_back(describeCall("SetupImport", handle, state, filePath));
        _inner.SetupImport(handle, state, filePath);
    }

private:
    // A reference cannot be pointed at another control later, so a recorder serves one control for
    // its whole life.
    IVelmora& _inner;
};

}  // namespace velmora::testing
