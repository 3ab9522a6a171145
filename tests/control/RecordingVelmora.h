/*
 * Stands in for a real control behind the IVelmora interface and does no work of its own.
 * Properties are backed by fields: a setter logs itself and stores the value, and a getter returns
 * it without leaving a log line. Methods follow one order: log the call through describeCall,
 * throw if failing is set, then fill out parameters or return a constant. A test drives the object
 * through the interface, then reads calls to see which member was reached and with which
 * arguments. Nothing links one method to another, so no order of calls is required.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "control/Velmora.h"
#include "tests/control/Describe.h"

namespace velmora::testing {

// A control that records each call as "Name(arg, ...)" and answers fixed values, so a test
// sees what a call by DISPID turned into.
class RecordingVelmora final : public IVelmora {
public:
    // Lines stand in the order the calls came and are not cleared here, so a test that looks at
    // one step must clear the list or compare only the tail. There is no lock: calls from several
    // threads at once would corrupt the vector.
    std::vector<std::string> calls;
    // Null until advise is called. This class neither deletes the sink nor raises events on it; a
    // test that wants an event fires it through this pointer itself, while the sink is still
    // alive.
    IVelmoraEvents* sink = nullptr;
    // Every method throws after recording itself, as a faulty control might.
    bool failing = false;

    // Keeps just the latest sink, so a second call replaces the first and a null pointer detaches
    // it. It adds no line to calls.
    void advise(IVelmoraEvents* s) override { sink = s; }

    // Reads are not recorded, here and in the other property getters, so a test proves a read by
    // the value that came back, not by calls.
    std::uint32_t LanguageID() const override { return _languageID; }
    // Setting 1042 adds the line setLanguageID(1042), and the next LanguageID() answers 1042. The
    // setters do not look at failing, so a property can still be set while the methods throw.
    void setLanguageID(std::uint32_t value) override {
        calls.push_back(describeCall("setLanguageID", value));
        _languageID = value;
    }
    std::int32_t DateFormat() const override { return _dateFormat; }
    void setDateFormat(std::int32_t value) override {
        calls.push_back(describeCall("setDateFormat", value));
        _dateFormat = value;
    }
    std::int32_t TimeFormat() const override { return _timeFormat; }
    void setTimeFormat(std::int32_t value) override {
        calls.push_back(describeCall("setTimeFormat", value));
        _timeFormat = value;
    }
    std::int16_t AlphaBlending() const override { return _alphaBlending; }
    // The value is stored as given, without a range check, so a negative or very large number
    // comes back unchanged. The same holds for the other numeric properties.
    void setAlphaBlending(std::int16_t value) override {
        calls.push_back(describeCall("setAlphaBlending", value));
        _alphaBlending = value;
    }
    std::int16_t MaxCameraCount() const override { return _maxCameraCount; }
    void setMaxCameraCount(std::int16_t value) override {
        calls.push_back(describeCall("setMaxCameraCount", value));
        _maxCameraCount = value;
    }
    std::int16_t Camera() const override { return _camera; }
    // The number is not compared with _maxCameraCount: setting camera 100 while the maximum is 64
    // is recorded and stored like any other value.
    void setCamera(std::int16_t value) override {
        calls.push_back(describeCall("setCamera", value));
        _camera = value;
    }
    std::int32_t Layout() const override { return _layout; }
    void setLayout(std::int32_t value) override {
        calls.push_back(describeCall("setLayout", value));
        _layout = value;
    }
    std::uint32_t BackgroundColor() const override { return _backgroundColor; }
    // Colours are logged in decimal, as describe writes an unsigned number: 0xFF000000 appears as
    // setBackgroundColor(4278190080). An expected line written in hexadecimal would not match.
    void setBackgroundColor(std::uint32_t value) override {
        calls.push_back(describeCall("setBackgroundColor", value));
        _backgroundColor = value;
    }
    std::uint32_t CovertedBackgroundColor() const override { return _covertedBackgroundColor; }
    void setCovertedBackgroundColor(std::uint32_t value) override {
        calls.push_back(describeCall("setCovertedBackgroundColor", value));
        _covertedBackgroundColor = value;
    }
    std::uint32_t VideoLossBackgroundColor() const override { return _videoLossBackgroundColor; }
    void setVideoLossBackgroundColor(std::uint32_t value) override {
        calls.push_back(describeCall("setVideoLossBackgroundColor", value));
        _videoLossBackgroundColor = value;
    }
    std::uint32_t TextColor() const override { return _textColor; }
    void setTextColor(std::uint32_t value) override {
        calls.push_back(describeCall("setTextColor", value));
        _textColor = value;
    }
    std::uint32_t BorderColor() const override { return _borderColor; }
    void setBorderColor(std::uint32_t value) override {
        calls.push_back(describeCall("setBorderColor", value));
        _borderColor = value;
    }
    std::uint32_t MarkedBorderColor() const override { return _markedBorderColor; }
    void setMarkedBorderColor(std::uint32_t value) override {
        calls.push_back(describeCall("setMarkedBorderColor", value));
        _markedBorderColor = value;
    }
    std::uint32_t DraggingBorderColor() const override { return _draggingBorderColor; }
    void setDraggingBorderColor(std::uint32_t value) override {
        calls.push_back(describeCall("setDraggingBorderColor", value));
        _draggingBorderColor = value;
    }
    std::int16_t AudioVolume() const override { return _audioVolume; }
    void setAudioVolume(std::int16_t value) override {
        calls.push_back(describeCall("setAudioVolume", value));
        _audioVolume = value;
    }
    bool AudioMuted() const override { return _audioMuted; }
    // A flag is logged as a word, so the line reads setAudioMuted(true) and not setAudioMuted(1).
    // This shows that the value arrived as a bool and not as a number.
    void setAudioMuted(bool value) override {
        calls.push_back(describeCall("setAudioMuted", value));
        _audioMuted = value;
    }
    bool VoiceTransmission() const override { return _voiceTransmission; }
    void setVoiceTransmission(bool value) override {
        calls.push_back(describeCall("setVoiceTransmission", value));
        _voiceTransmission = value;
    }
    bool AspectRatio() const override { return _aspectRatio; }
    void setAspectRatio(bool value) override {
        calls.push_back(describeCall("setAspectRatio", value));
        _aspectRatio = value;
    }
    bool MessageVisible() const override { return _messageVisible; }
    void setMessageVisible(bool value) override {
        calls.push_back(describeCall("setMessageVisible", value));
        _messageVisible = value;
    }
    bool Reconnectable() const override { return _reconnectable; }
    void setReconnectable(bool value) override {
        calls.push_back(describeCall("setReconnectable", value));
        _reconnectable = value;
    }
    bool DragDroppable() const override { return _dragDroppable; }
    void setDragDroppable(bool value) override {
        calls.push_back(describeCall("setDragDroppable", value));
        _dragDroppable = value;
    }
    // The pattern of the methods below: the line is added before failIfAsked, so a call that
    // throws is still seen in calls. With the checks the other way round, a failing test could not
    // tell a call that threw from one that never arrived.
    bool Init(std::int16_t mode) override {
        calls.push_back(describeCall("Init", mode));
        failIfAsked();
        return true;
    }
    // A method without arguments is logged with empty brackets, here Cleanup(). It resets neither
    // the properties nor the recorded calls.
    void Cleanup() override {
        calls.push_back(describeCall("Cleanup"));
        failIfAsked();
    }
    // A fixed text that is not a real version number; a test checks that exactly this string
    // travels back to the caller.
    std::string Version() override {
        calls.push_back(describeCall("Version"));
        failIfAsked();
        return "answer";
    }
    bool Visible() override {
        calls.push_back(describeCall("Visible"));
        failIfAsked();
        return true;
    }
    // The camera number is recorded but does not affect the answer, which is true even if
    // ConnectLive was never called. Tests of a false answer need another control.
    bool Connecting(std::int16_t camera) override {
        calls.push_back(describeCall("Connecting", camera));
        failIfAsked();
        return true;
    }
    bool Connected(std::int16_t camera) override {
        calls.push_back(describeCall("Connected", camera));
        failIfAsked();
        return true;
    }
    bool ConnectingAny() override {
        calls.push_back(describeCall("ConnectingAny"));
        failIfAsked();
        return true;
    }
    bool ConnectedAny() override {
        calls.push_back(describeCall("ConnectedAny"));
        failIfAsked();
        return true;
    }
    // The flag is not kept, so a start without a matching end goes unnoticed unless the test
    // compares the lines.
    void WindowMovingSizing(bool doing) override {
        calls.push_back(describeCall("WindowMovingSizing", doing));
        failIfAsked();
    }
    void WindowPosChanged() override {
        calls.push_back(describeCall("WindowPosChanged"));
        failIfAsked();
    }
    // Text is logged in double quotes and the delay bare, as in ShowMessage("hi", 3000). The line
    // holds a copy of the characters, so it stays valid after the buffer behind the string_view is
    // gone.
    void ShowMessage(std::string_view text, std::uint32_t autoHideDelay) override {
        calls.push_back(describeCall("ShowMessage", text, autoHideDelay));
        failIfAsked();
    }
    void HideMessage() override {
        calls.push_back(describeCall("HideMessage"));
        failIfAsked();
    }
    // An empty text still leaves its quotes, ShowLoading(""), and so differs from a call logged
    // without arguments.
    void ShowLoading(std::string_view text) override {
        calls.push_back(describeCall("ShowLoading", text));
        failIfAsked();
    }
    void HideLoading() override {
        calls.push_back(describeCall("HideLoading"));
        failIfAsked();
    }
    void ShowSignBoard(std::string_view text, std::uint32_t autoHideDelay) override {
        calls.push_back(describeCall("ShowSignBoard", text, autoHideDelay));
        failIfAsked();
    }
    void HideSignBoard() override {
        calls.push_back(describeCall("HideSignBoard"));
        failIfAsked();
    }
    void FullScreen() override {
        calls.push_back(describeCall("FullScreen"));
        failIfAsked();
    }
    // Coordinates keep their sign, so a point left of the origin is logged as SiteDragging(-5,
    // 10).
    void SiteDragging(std::int32_t x, std::int32_t y) override {
        calls.push_back(describeCall("SiteDragging", x, y));
        failIfAsked();
    }
    // The answer 7 is neither 0 nor 1, so a caller that drops the result or turns it into a bool
    // shows up in a test.
    std::int16_t CameraDragging(std::int32_t x, std::int32_t y) override {
        calls.push_back(describeCall("CameraDragging", x, y));
        failIfAsked();
        return 7;
    }
    // The arguments are logged in declared order, the flag first: DragStopped(true, 3, 4). Swapped
    // coordinates are therefore visible as long as the test passes two different numbers.
    std::int16_t DragStopped(bool dropped, std::int32_t x, std::int32_t y) override {
        calls.push_back(describeCall("DragStopped", dropped, x, y));
        failIfAsked();
        return 7;
    }
    // The stream is left as the caller passed it; no picture is made. A test must not expect a
    // stream here even when the call succeeds.
    void GetScreenshot(Ref<ImageStream>* stream) override {
        calls.push_back(describeCall("GetScreenshot", stream));
        failIfAsked();
    }
    // 1.5 has an exact binary form, so a test may compare it with plain equality, and its fraction
    // would be lost if the result passed through an integer.
    double UploadBps() override {
        calls.push_back(describeCall("UploadBps"));
        failIfAsked();
        return 1.5;
    }
    double DownloadBps() override {
        calls.push_back(describeCall("DownloadBps"));
        failIfAsked();
        return 1.5;
    }
    // The speed is signed and logged as such, so -2 stays distinct from 2.
    void ShowPlaybackSignBoard(std::int16_t speed, std::uint32_t autoHideDelay) override {
        calls.push_back(describeCall("ShowPlaybackSignBoard", speed, autoHideDelay));
        failIfAsked();
    }
    void HidePlaybackSignBoard() override {
        calls.push_back(describeCall("HidePlaybackSignBoard"));
        failIfAsked();
    }
    void InitLiveCamera() override {
        calls.push_back(describeCall("InitLiveCamera"));
        failIfAsked();
    }
    // Five texts and four numbers are logged in the declared order: SetLiveCamera(1, "a", "b", 80,
    // "u", "p", 2, "s", 0). Distinct values for each argument let a test catch two that were
    // swapped on the way.
    void SetLiveCamera(std::int16_t camera, std::string_view name, std::string_view addr, std::int16_t port,
                       std::string_view user, std::string_view passwd, std::int16_t siteCamera,
                       std::string_view siteID, std::uint32_t siteData) override {
        calls.push_back(describeCall("SetLiveCamera", camera, name, addr, port, user, passwd, siteCamera,
                                     siteID, siteData));
        failIfAsked();
    }
    void ConnectLive() override {
        calls.push_back(describeCall("ConnectLive"));
        failIfAsked();
    }
    // An argument whose class derives from ComObject is logged by its class name, or as null. Two
    // objects of one class give the same line, so the text does not tell which object was passed.
    // A pointer that is not null must point to a living object, because its class name is read
    // during the call.
    void LiveCameraDragDropped(ComConnectionInfo* connectionInfo, ComCameraInfo* cameraInfo) override {
        calls.push_back(describeCall("LiveCameraDragDropped", connectionInfo, cameraInfo));
        failIfAsked();
    }
    // Returns at once whatever waitable and timeout say; both are just logged. A test can
    // therefore pass a long timeout without being slowed down.
    bool DisconnectLive(std::int16_t camera, bool waitable, std::uint32_t timeout) override {
        calls.push_back(describeCall("DisconnectLive", camera, waitable, timeout));
        failIfAsked();
        return true;
    }
    bool DisconnectLiveAll(bool waitable, std::uint32_t timeout) override {
        calls.push_back(describeCall("DisconnectLiveAll", waitable, timeout));
        failIfAsked();
        return true;
    }
    // True for any camera number, including one that was never set up, since no table of cameras
    // is kept.
    bool PtzAvailable(std::int16_t camera) override {
        calls.push_back(describeCall("PtzAvailable", camera));
        failIfAsked();
        return true;
    }
    bool VoiceAvailable(std::int16_t camera) override {
        calls.push_back(describeCall("VoiceAvailable", camera));
        failIfAsked();
        return true;
    }
    // The three numbers look alike in the line, so only their position tells camera, command and
    // arg apart.
    void SendPtzCommand(std::int16_t camera, std::int32_t command, std::int32_t arg) override {
        calls.push_back(describeCall("SendPtzCommand", camera, command, arg));
        failIfAsked();
    }
    void SendPtzPresetCommand(std::int16_t camera, std::int32_t command, std::int16_t id,
                              std::string_view label) override {
        calls.push_back(describeCall("SendPtzPresetCommand", camera, command, id, label));
        failIfAsked();
    }
    void SendAlarmCommand(std::int16_t camera, std::int16_t ch, bool on) override {
        calls.push_back(describeCall("SendAlarmCommand", camera, ch, on));
        failIfAsked();
    }
    void SendAlarmResetCommand(std::int16_t camera) override {
        calls.push_back(describeCall("SendAlarmResetCommand", camera));
        failIfAsked();
    }
    // The six out parameters are logged as the word out, so the line shows that they were passed
    // and not where they point. When failing is not set, each of them must point to a live
    // variable, because it is written without a null check.
    void GetLiveSiteInfo(std::int16_t camera, std::string* siteName, std::string* address, std::int16_t* port,
                         std::int16_t* siteCamera, std::string* cameraTitle, std::string* siteID) override {
        calls.push_back(describeCall("GetLiveSiteInfo", camera, siteName, address, port, siteCamera,
                                     cameraTitle, siteID));
        // Throwing comes before the first write, so after a failure the caller's variables still
        // hold what they held before the call.
        failIfAsked();
        *siteName = "SiteName";
        *address = "address";
        *port = 9;
        *siteCamera = 9;
        *cameraTitle = "cameraTitle";
        *siteID = "SiteID";
    }
    // As a pointer, labels is logged as out; a Variant passed by reference, as in
    // RequestTextInList, is logged by its type number instead. The answer is a single string, not
    // an array of labels.
    void GetLivePtzPresetLabels(std::int16_t camera, Variant* labels) override {
        calls.push_back(describeCall("GetLivePtzPresetLabels", camera, labels));
        failIfAsked();
        *labels = Variant::str("labels");
    }
    // The status object is not filled in; whatever the caller put into it is still there
    // afterwards.
    void GetLiveDvrStatus(std::int16_t camera, ComDvrStatus* status) override {
        calls.push_back(describeCall("GetLiveDvrStatus", camera, status));
        failIfAsked();
    }
    // The error text is set although the result is true, so one call shows that both the return
    // value and the out string reach the caller. The stream itself is not touched.
    bool GetScreenshotEx(Ref<ImageStream>* stream, std::string* error) override {
        calls.push_back(describeCall("GetScreenshotEx", stream, error));
        failIfAsked();
        *error = "error";
        return true;
    }
    void InitPlaybackCamera() override {
        calls.push_back(describeCall("InitPlaybackCamera"));
        failIfAsked();
    }
    // Takes its arguments in the same order as SetLiveCamera, so with equal values the two lines
    // differ only in the name at the front. That name is what shows a call routed to the wrong one
    // of the pair.
    void SetPlaybackCamera(std::int16_t screenCamera, std::string_view name, std::string_view addr,
                           std::int16_t port, std::string_view user, std::string_view passwd,
                           std::int16_t siteCamera, std::string_view siteID,
                           std::uint32_t siteData) override {
        calls.push_back(describeCall("SetPlaybackCamera", screenCamera, name, addr, port, user, passwd,
                                     siteCamera, siteID, siteData));
        failIfAsked();
    }
    void ConnectPlayback() override {
        calls.push_back(describeCall("ConnectPlayback"));
        failIfAsked();
    }
    bool DisconnectPlayback(std::int16_t camera, bool waitable, std::uint32_t timeout) override {
        calls.push_back(describeCall("DisconnectPlayback", camera, waitable, timeout));
        failIfAsked();
        return true;
    }
    bool DisconnectPlaybackAll(bool waitable, std::uint32_t timeout) override {
        calls.push_back(describeCall("DisconnectPlaybackAll", waitable, timeout));
        failIfAsked();
        return true;
    }
    void RequestRecordingCalendar(std::int16_t camera) override {
        calls.push_back(describeCall("RequestRecordingCalendar", camera));
        failIfAsked();
    }
    // The interval is taken as it comes: from may lie after to, and neither end is adjusted before
    // logging.
    void RequestRecordingTimeSlice(std::int16_t camera, OleDate from, OleDate to) override {
        calls.push_back(describeCall("RequestRecordingTimeSlice", camera, from, to));
        failIfAsked();
    }
    // Only a line is left: nothing plays and no event follows. The type, direction and argument
    // are logged as plain numbers around the two dates, in the order of the parameters.
    void Play(std::int16_t camera, std::int32_t type, OleDate from, OleDate to, std::int32_t direction,
              std::int32_t argument) override {
        calls.push_back(describeCall("Play", camera, type, from, to, direction, argument));
        failIfAsked();
    }
    void Pause(std::int16_t camera) override {
        calls.push_back(describeCall("Pause", camera));
        failIfAsked();
    }
    void RequestRecordingSectionList(std::int16_t camera, OleDate from, OleDate to) override {
        calls.push_back(describeCall("RequestRecordingSectionList", camera, from, to));
        failIfAsked();
    }
    void RequestEventCalendar(std::int16_t camera) override {
        calls.push_back(describeCall("RequestEventCalendar", camera));
        failIfAsked();
    }
    // The masks are logged as unsigned decimals: channels 0 and 2 together are 5, and the top bit
    // alone is 2147483648, not a negative number.
    void RequestEventList(std::int16_t camera, OleDate from, OleDate to, std::uint32_t channelMask,
                          std::uint32_t eventMask, std::uint32_t maxItemCount) override {
        calls.push_back(
            describeCall("RequestEventList", camera, from, to, channelMask, eventMask, maxItemCount));
        failIfAsked();
    }
    // Needs no earlier RequestEventList, as no list position is kept. The direction is logged as
    // true or false.
    void RequestEventListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) override {
        calls.push_back(describeCall("RequestEventListContinue", camera, maxItemCount, forward));
        failIfAsked();
    }
    void JumpToEvent(std::int16_t camera, ComEventInfo* event) override {
        calls.push_back(describeCall("JumpToEvent", camera, event));
        failIfAsked();
    }
    void RequestTextInCalendar(std::int16_t camera) override {
        calls.push_back(describeCall("RequestTextInCalendar", camera));
        failIfAsked();
    }
    // For strings the line holds just the variant's type number, as in variant:8 for type 8. The
    // texts inside are not logged, so two searches for different words that are otherwise equal
    // give the same line.
    void RequestTextInList(std::int16_t camera, OleDate from, OleDate to, bool caseSensitive,
                           const Variant& strings, std::uint32_t maxItemCount) override {
        calls.push_back(
            describeCall("RequestTextInList", camera, from, to, caseSensitive, strings, maxItemCount));
        failIfAsked();
    }
    void RequestTextInListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) override {
        calls.push_back(describeCall("RequestTextInListContinue", camera, maxItemCount, forward));
        failIfAsked();
    }
    void JumpToTextIn(std::int16_t camera, ComTextInInfo* textIn) override {
        calls.push_back(describeCall("JumpToTextIn", camera, textIn));
        failIfAsked();
    }
    // No file is created or opened; the name is logged in quotes exactly as it arrived. A test can
    // thus pass a path that does not exist.
    void StartBackup(std::int32_t type, std::string_view filename, OleDate from, OleDate to,
                     std::uint32_t channelMask, bool preview) override {
        calls.push_back(describeCall("StartBackup", type, filename, from, to, channelMask, preview));
        failIfAsked();
    }
    // Works the same whether or not StartBackup came before, because no running backup is
    // remembered.
    void CancelBackup() override {
        calls.push_back(describeCall("CancelBackup"));
        failIfAsked();
    }
    // The path is logged but not looked up on disk. The answer is a variant holding the 32-bit
    // integer 5, which lets a test check that both type and value survive the way back.
    Variant GetLocalStorageInfo(std::string_view path) override {
        calls.push_back(describeCall("GetLocalStorageInfo", path));
        failIfAsked();
        return Variant::i4(5);
    }
    // Gives the same answers as GetLiveSiteInfo and has the same needs: the pointers must be
    // valid, and a throw leaves them unwritten. Only the logged name tells the two calls apart.
    void GetPlaybackSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                             std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                             std::string* siteID) override {
        calls.push_back(describeCall("GetPlaybackSiteInfo", camera, siteName, address, port, siteCamera,
                                     cameraTitle, siteID));
        failIfAsked();
        *siteName = "SiteName";
        *address = "address";
        *port = 9;
        *siteCamera = 9;
        *cameraTitle = "cameraTitle";
        *siteID = "SiteID";
    }
    void ConnectSetup(std::string_view name, std::string_view addr, std::int16_t port, std::string_view user,
                      std::string_view passwd, std::string_view siteID) override {
        calls.push_back(describeCall("ConnectSetup", name, addr, port, user, passwd, siteID));
        failIfAsked();
    }
    bool DisconnectSetup(bool waitable, std::uint32_t timeout) override {
        calls.push_back(describeCall("DisconnectSetup", waitable, timeout));
        failIfAsked();
        return true;
    }
    // The length is logged as given and not compared with the size of packageCode, so a test may
    // pass numbers that do not fit together.
    void Upgrade(std::string_view filename, std::string_view packageCode, std::int32_t packageInfoLength,
                 bool littleEndian) override {
        calls.push_back(describeCall("Upgrade", filename, packageCode, packageInfoLength, littleEndian));
        failIfAsked();
    }
    void RequestStorageList() override {
        calls.push_back(describeCall("RequestStorageList"));
        failIfAsked();
    }
    // Does not check the id against any list, so an unknown or empty one is accepted and logged
    // like the rest.
    void RequestStorageChange(std::string_view id) override {
        calls.push_back(describeCall("RequestStorageChange", id));
        failIfAsked();
    }
    // Nothing is written to filePath, and the handle need not belong to an open connection.
    void SetupExport(std::int16_t handle, bool state, std::string_view filePath) override {
        calls.push_back(describeCall("SetupExport", handle, state, filePath));
        failIfAsked();
    }
    void SetupImport(std::int16_t handle, bool state, std::string_view filePath) override {
        calls.push_back(describeCall("SetupImport", handle, state, filePath));
        failIfAsked();
    }

private:
    // Called by the methods, but not by advise or the property accessors. The flag is not cleared
    // by the throw, so each later method call throws too until the test sets failing back to
    // false.
    void failIfAsked() const {
        if (failing) {
            throw std::runtime_error("failing on purpose");
        }
    }

    // The fields below hold what the getters answer before the first set. Some starting values are
    // not zero, so a test can see a real answer without setting the property first.
    std::uint32_t _languageID = 1033;
    std::int32_t _dateFormat = 0;
    std::int32_t _timeFormat = 1;
    std::int16_t _alphaBlending = 0;
    std::int16_t _maxCameraCount = 64;
    std::int16_t _camera = 0;
    std::int32_t _layout = 3;
    // The seven colours start out equal, so a test that must tell one colour property from another
    // has to set different values first.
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
    // The one flag that starts as true; the other five start as false.
    bool _messageVisible = true;
    bool _reconnectable = false;
    bool _dragDroppable = false;
};

}  // namespace velmora::testing
