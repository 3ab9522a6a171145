/*
 * Implements the control interface with as little work as a call can do. Properties are plain
 * fields that a setter writes and its getter reads back; the other methods ignore their arguments
 * and return at once, with a constant where a result is due. Nothing links the two groups: no
 * method changes a property, and no property changes what a method answers. Requests start no work
 * and lead to no events, so calls may come in any order, before Init or after Cleanup.
 */
#pragma once

#include "control/Velmora.h"

namespace velmora::bench {

// A control whose members do nothing and answer fixed values, so a benchmark measures only the
// way a call takes to reach it.
class QuietVelmora final : public IVelmora {
public:
    // The sink is dropped, not stored. Code that waits for an event from this control would wait
    // forever.
    void advise(IVelmoraEvents* /*sink*/) override {}

    // The property pairs from here to DragDroppable store the value as given, with no range check,
    // no comparison with the old value and no notice to anyone. What one benchmark sets is still
    // there for the next one using the same object.
    std::uint32_t LanguageID() const override { return _languageID; }
    void setLanguageID(std::uint32_t value) override { _languageID = value; }
    std::int32_t DateFormat() const override { return _dateFormat; }
    void setDateFormat(std::int32_t value) override { _dateFormat = value; }
    std::int32_t TimeFormat() const override { return _timeFormat; }
    void setTimeFormat(std::int32_t value) override { _timeFormat = value; }
    std::int16_t AlphaBlending() const override { return _alphaBlending; }
    void setAlphaBlending(std::int16_t value) override { _alphaBlending = value; }
    std::int16_t MaxCameraCount() const override { return _maxCameraCount; }
    void setMaxCameraCount(std::int16_t value) override { _maxCameraCount = value; }
    // Not checked against MaxCameraCount: after setCamera(100) this answers 100 while the maximum
    // is still 64. Lowering the maximum leaves the camera alone as well.
    std::int16_t Camera() const override { return _camera; }
    void setCamera(std::int16_t value) override { _camera = value; }
    std::int32_t Layout() const override { return _layout; }
    void setLayout(std::int32_t value) override { _layout = value; }
    std::uint32_t BackgroundColor() const override { return _backgroundColor; }
    void setBackgroundColor(std::uint32_t value) override { _backgroundColor = value; }
    // The spelling has to match the interface, because override makes a differing name fail to
    // compile.
    std::uint32_t CovertedBackgroundColor() const override { return _covertedBackgroundColor; }
    void setCovertedBackgroundColor(std::uint32_t value) override { _covertedBackgroundColor = value; }
    std::uint32_t VideoLossBackgroundColor() const override { return _videoLossBackgroundColor; }
    void setVideoLossBackgroundColor(std::uint32_t value) override { _videoLossBackgroundColor = value; }
    std::uint32_t TextColor() const override { return _textColor; }
    void setTextColor(std::uint32_t value) override { _textColor = value; }
    std::uint32_t BorderColor() const override { return _borderColor; }
    void setBorderColor(std::uint32_t value) override { _borderColor = value; }
    std::uint32_t MarkedBorderColor() const override { return _markedBorderColor; }
    void setMarkedBorderColor(std::uint32_t value) override { _markedBorderColor = value; }
    std::uint32_t DraggingBorderColor() const override { return _draggingBorderColor; }
    void setDraggingBorderColor(std::uint32_t value) override { _draggingBorderColor = value; }
    std::int16_t AudioVolume() const override { return _audioVolume; }
    void setAudioVolume(std::int16_t value) override { _audioVolume = value; }
    // Muting and volume are independent fields, so muting leaves AudioVolume as it was.
    bool AudioMuted() const override { return _audioMuted; }
    void setAudioMuted(bool value) override { _audioMuted = value; }
    bool VoiceTransmission() const override { return _voiceTransmission; }
    void setVoiceTransmission(bool value) override { _voiceTransmission = value; }
    bool AspectRatio() const override { return _aspectRatio; }
    void setAspectRatio(bool value) override { _aspectRatio = value; }
    // Follows its setter alone; ShowMessage and HideMessage do not touch it.
    bool MessageVisible() const override { return _messageVisible; }
    void setMessageVisible(bool value) override { _messageVisible = value; }
    bool Reconnectable() const override { return _reconnectable; }
    void setReconnectable(bool value) override { _reconnectable = value; }
    bool DragDroppable() const override { return _dragDroppable; }
    void setDragDroppable(bool value) override { _dragDroppable = value; }
    // Succeeds for any mode and may be called repeatedly. Neither this nor Cleanup puts the
    // properties back to their defaults; a fresh object is needed for that.
    bool Init(std::int16_t /*mode*/) override { return true; }
    void Cleanup() override {}
    // Builds a new string on each call. The text is short enough for the common standard libraries
    // to hold it without a heap allocation; a longer one would add that cost to the measured call.
    std::string Version() override { return "answer"; }
    bool Visible() override { return true; }
    // Connecting and Connected both answer true for any camera number, at the same time and from
    // the start. A loop that runs until Connecting turns false would not end with this control.
    bool Connecting(std::int16_t /*camera*/) override { return true; }
    bool Connected(std::int16_t /*camera*/) override { return true; }
    bool ConnectingAny() override { return true; }
    bool ConnectedAny() override { return true; }
    void WindowMovingSizing(bool /*doing*/) override {}
    void WindowPosChanged() override {}
    // The view is neither copied nor kept, so the caller's text need not outlive the call. This
    // holds for the other text arguments too.
    void ShowMessage(std::string_view /*text*/, std::uint32_t /*autoHideDelay*/) override {}
    void HideMessage() override {}
    void ShowLoading(std::string_view /*text*/) override {}
    void HideLoading() override {}
    void ShowSignBoard(std::string_view /*text*/, std::uint32_t /*autoHideDelay*/) override {}
    void HideSignBoard() override {}
    void FullScreen() override {}
    void SiteDragging(std::int32_t /*x*/, std::int32_t /*y*/) override {}
    // Answers 7 for any point, and DragStopped does the same whether or not the drag was dropped,
    // so the result says nothing about the position.
    std::int16_t CameraDragging(std::int32_t /*x*/, std::int32_t /*y*/) override { return 7; }
    std::int16_t DragStopped(bool /*dropped*/, std::int32_t /*x*/, std::int32_t /*y*/) override { return 7; }
    // The pointer is not followed, so null is accepted and the caller's reference keeps what it
    // held before.
    void GetScreenshot(Ref<ImageStream>* /*stream*/) override {}
    // 1.5 is exact in binary floating point, so a caller may compare the answer with ==.
    double UploadBps() override { return 1.5; }
    double DownloadBps() override { return 1.5; }
    void ShowPlaybackSignBoard(std::int16_t /*speed*/, std::uint32_t /*autoHideDelay*/) override {}
    void HidePlaybackSignBoard() override {}
    void InitLiveCamera() override {}
    // All nine arguments are discarded, which leaves passing them as the cost of the call. No
    // camera is remembered, so GetLiveSiteInfo cannot give these values back.
    void SetLiveCamera(std::int16_t /*camera*/, std::string_view /*name*/, std::string_view /*addr*/,
                       std::int16_t /*port*/, std::string_view /*user*/, std::string_view /*passwd*/,
                       std::int16_t /*siteCamera*/, std::string_view /*siteID*/,
                       std::uint32_t /*siteData*/) override {}
    void ConnectLive() override {}
    // Neither object is read or kept, so ownership stays with the caller and null is accepted.
    void LiveCameraDragDropped(ComConnectionInfo* /*connectionInfo*/,
                               ComCameraInfo* /*cameraInfo*/) override {}
    // Answers true immediately, without waiting, even when waitable is set and a timeout is given.
    // Connected still answers true for the same camera afterwards.
    bool DisconnectLive(std::int16_t /*camera*/, bool /*waitable*/, std::uint32_t /*timeout*/) override {
        return true;
    }
    bool DisconnectLiveAll(bool /*waitable*/, std::uint32_t /*timeout*/) override { return true; }
    bool PtzAvailable(std::int16_t /*camera*/) override { return true; }
    bool VoiceAvailable(std::int16_t /*camera*/) override { return true; }
    void SendPtzCommand(std::int16_t /*camera*/, std::int32_t /*command*/, std::int32_t /*arg*/) override {}
    void SendPtzPresetCommand(std::int16_t /*camera*/, std::int32_t /*command*/, std::int16_t /*id*/,
                              std::string_view /*label*/) override {}
    void SendAlarmCommand(std::int16_t /*camera*/, std::int16_t /*ch*/, bool /*on*/) override {}
    void SendAlarmResetCommand(std::int16_t /*camera*/) override {}
    // None of the outputs is written. Callers must initialise their variables before the call, or
    // they will read indeterminate numbers from the two ports of call that are plain integers,
    // port and siteCamera.
    void GetLiveSiteInfo(std::int16_t /*camera*/, std::string* /*siteName*/, std::string* /*address*/,
                         std::int16_t* /*port*/, std::int16_t* /*siteCamera*/, std::string* /*cameraTitle*/,
                         std::string* /*siteID*/) override {}
    void GetLivePtzPresetLabels(std::int16_t /*camera*/, Variant* /*labels*/) override {}
    void GetLiveDvrStatus(std::int16_t /*camera*/, ComDvrStatus* /*status*/) override {}
    // Reports success without filling the stream or the error text, so a caller has to check the
    // stream itself before using it.
    bool GetScreenshotEx(Ref<ImageStream>* /*stream*/, std::string* /*error*/) override { return true; }
    void InitPlaybackCamera() override {}
    void SetPlaybackCamera(std::int16_t /*screenCamera*/, std::string_view /*name*/,
                           std::string_view /*addr*/, std::int16_t /*port*/, std::string_view /*user*/,
                           std::string_view /*passwd*/, std::int16_t /*siteCamera*/,
                           std::string_view /*siteID*/, std::uint32_t /*siteData*/) override {}
    void ConnectPlayback() override {}
    bool DisconnectPlayback(std::int16_t /*camera*/, bool /*waitable*/, std::uint32_t /*timeout*/) override {
        return true;
    }
    bool DisconnectPlaybackAll(bool /*waitable*/, std::uint32_t /*timeout*/) override { return true; }
    void RequestRecordingCalendar(std::int16_t /*camera*/) override {}
    // Like the other recording, event and text-in requests, this produces no answer later on. Only
    // the cost of issuing the request can be measured here.
    void RequestRecordingTimeSlice(std::int16_t /*camera*/, OleDate /*from*/, OleDate /*to*/) override {}
    void Play(std::int16_t /*camera*/, std::int32_t /*type*/, OleDate /*from*/, OleDate /*to*/,
              std::int32_t /*direction*/, std::int32_t /*argument*/) override {}
    void Pause(std::int16_t /*camera*/) override {}
    void RequestRecordingSectionList(std::int16_t /*camera*/, OleDate /*from*/, OleDate /*to*/) override {}
    void RequestEventCalendar(std::int16_t /*camera*/) override {}
    void RequestEventList(std::int16_t /*camera*/, OleDate /*from*/, OleDate /*to*/,
                          std::uint32_t /*channelMask*/, std::uint32_t /*eventMask*/,
                          std::uint32_t /*maxItemCount*/) override {}
    void RequestEventListContinue(std::int16_t /*camera*/, std::uint32_t /*maxItemCount*/,
                                  bool /*forward*/) override {}
    void JumpToEvent(std::int16_t /*camera*/, ComEventInfo* /*event*/) override {}
    void RequestTextInCalendar(std::int16_t /*camera*/) override {}
    // The search strings come by reference and are not copied, so their number does not change the
    // cost of the call itself.
    void RequestTextInList(std::int16_t /*camera*/, OleDate /*from*/, OleDate /*to*/, bool /*caseSensitive*/,
                           const Variant& /*strings*/, std::uint32_t /*maxItemCount*/) override {}
    void RequestTextInListContinue(std::int16_t /*camera*/, std::uint32_t /*maxItemCount*/,
                                   bool /*forward*/) override {}
    void JumpToTextIn(std::int16_t /*camera*/, ComTextInInfo* /*textIn*/) override {}
    // No file is created and no progress is reported, so CancelBackup has nothing to stop.
    void StartBackup(std::int32_t /*type*/, std::string_view /*filename*/, OleDate /*from*/, OleDate /*to*/,
                     std::uint32_t /*channelMask*/, bool /*preview*/) override {}
    void CancelBackup() override {}
    // Constructs a fresh Variant for each call whatever the path, so its construction and return
    // are part of the measured time.
    Variant GetLocalStorageInfo(std::string_view /*path*/) override { return Variant::i4(5); }
    // Leaves its outputs untouched, just as GetLiveSiteInfo does.
    void GetPlaybackSiteInfo(std::int16_t /*camera*/, std::string* /*siteName*/, std::string* /*address*/,
                             std::int16_t* /*port*/, std::int16_t* /*siteCamera*/,
                             std::string* /*cameraTitle*/, std::string* /*siteID*/) override {}
    void ConnectSetup(std::string_view /*name*/, std::string_view /*addr*/, std::int16_t /*port*/,
                      std::string_view /*user*/, std::string_view /*passwd*/,
                      std::string_view /*siteID*/) override {}
    bool DisconnectSetup(bool /*waitable*/, std::uint32_t /*timeout*/) override { return true; }
    // The file is not opened and the package length is not checked, so any arguments will do.
    void Upgrade(std::string_view /*filename*/, std::string_view /*packageCode*/,
                 std::int32_t /*packageInfoLength*/, bool /*littleEndian*/) override {}
    void RequestStorageList() override {}
    void RequestStorageChange(std::string_view /*id*/) override {}
    void SetupExport(std::int16_t /*handle*/, bool /*state*/, std::string_view /*filePath*/) override {}
    void SetupImport(std::int16_t /*handle*/, bool /*state*/, std::string_view /*filePath*/) override {}

private:
    // These defaults are what the getters answer until a setter is called. Changing one changes
    // what a benchmark reads from a fresh control.
    std::uint32_t _languageID = 1033;
    std::int32_t _dateFormat = 0;
    std::int32_t _timeFormat = 1;
    std::int16_t _alphaBlending = 0;
    std::int16_t _maxCameraCount = 64;
    std::int16_t _camera = 0;
    std::int32_t _layout = 3;
    // The seven colours start out equal, so a mix-up between two of them shows only after they
    // have been set to different values.
    std::uint32_t _backgroundColor = 0xFF000000;
    std::uint32_t _covertedBackgroundColor = 0xFF000000;
    std::uint32_t _videoLossBackgroundColor = 0xFF000000;
    std::uint32_t _textColor = 0xFF000000;
    std::uint32_t _borderColor = 0xFF000000;
    std::uint32_t _markedBorderColor = 0xFF000000;
    std::uint32_t _draggingBorderColor = 0xFF000000;
    std::int16_t _audioVolume = 0;
    bool _audioMuted = false;
    bool _voiceTransmission = false;
    bool _aspectRatio = false;
    // The only flag that starts true; the other five start false.
    bool _messageVisible = true;
    bool _reconnectable = false;
    bool _dragDroppable = false;
};

}  // namespace velmora::bench
