#include "tests/support/monitor/FakeVelmora.h"

#include <cstdio>
#include <utility>

#include "control/DataObjects.h"

namespace monitor::testing {

namespace {

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// An array of texts as its texts ("[\"a\", \"b\"]"), any other value by its kind.
std::string describe(const velmora::Variant& value) {
    if (const velmora::SafeArray* array = value.arrayPointer();
        array != nullptr && array->elementType() == velmora::VarType::Str) {
        std::string listed = "[";
        for (const velmora::Variant& element : array->elements()) {
            listed += (listed.size() > 1 ? ", \"" : "\"") +
                      (element.text() != nullptr ? *element.text() : std::string()) + "\"";
        }
        return listed + "]";
    }
    return value.isEmpty() ? "empty" : "variant";
}

std::string pointer(const void* p) {
    return p == nullptr ? "null" : "object";
}

template <class T>
void assign(T* target, const T& value) {
    if (target != nullptr) {
        *target = value;
    }
}

}  // namespace

FakeVelmora::FakeVelmora() {
    _results["Init"] = 1;
    _results["DisconnectLiveAll"] = 1;
    _results["DisconnectPlaybackAll"] = 1;
    _results["DisconnectSetup"] = 1;
}

std::vector<std::string> FakeVelmora::calls() const {
    std::lock_guard lock(_mutex);
    return _calls;
}

std::vector<std::string> FakeVelmora::callsStartingWith(std::string_view prefix) const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> found;
    for (const std::string& line : _calls) {
        if (std::string_view(line).starts_with(prefix)) {
            found.push_back(line);
        }
    }
    return found;
}

std::vector<std::string> FakeVelmora::droppedObjects() const {
    std::lock_guard lock(_mutex);
    return _dropped;
}

void FakeVelmora::clearCalls() {
    std::lock_guard lock(_mutex);
    _calls.clear();
}

void FakeVelmora::keepCallLog(bool keep) {
    std::lock_guard lock(_mutex);
    _keepCallLog = keep;
}

void FakeVelmora::setResult(std::string_view method, std::int64_t value) {
    std::lock_guard lock(_mutex);
    _results[std::string(method)] = value;
}

void FakeVelmora::setLocalStorageInfo(std::string path, velmora::Variant storages) {
    std::lock_guard lock(_mutex);
    _localStorages[std::move(path)] = std::move(storages);
}

void FakeVelmora::setSiteInfo(std::int16_t camera, SiteInfo info) {
    std::lock_guard lock(_mutex);
    _siteInfos[camera] = std::move(info);
}

velmora::IVelmoraEvents* FakeVelmora::currentSink() const {
    return _sink.load(std::memory_order_acquire);
}

bool FakeVelmora::released() const {
    std::lock_guard lock(_mutex);
    return _released;
}

void FakeVelmora::advise(velmora::IVelmoraEvents* sink) {
    std::lock_guard lock(_mutex);
    _sink.store(sink, std::memory_order_release);
    _calls.push_back(sink != nullptr ? "advise(sink)" : "advise(null)");
}

void FakeVelmora::release() {
    std::lock_guard lock(_mutex);
    _released = true;
    _calls.emplace_back("release()");
}

std::int64_t FakeVelmora::record(const std::string& line, std::string_view method) {
    std::lock_guard lock(_mutex);
    if (_keepCallLog) {
        _calls.push_back(line);
    }
    if (method.empty()) {
        return 0;
    }
    const auto found = _results.find(method);
    return found != _results.end() ? found->second : 0;
}

FakeVelmora::SiteInfo FakeVelmora::siteInfo(std::int16_t camera) const {
    std::lock_guard lock(_mutex);
    const auto found = _siteInfos.find(camera);
    return found != _siteInfos.end() ? found->second : SiteInfo{};
}

std::uint32_t FakeVelmora::LanguageID() const {
    std::lock_guard lock(_mutex);
    return _languageID;
}

void FakeVelmora::setLanguageID(std::uint32_t value) {
    std::lock_guard lock(_mutex);
    _languageID = value;
    _calls.push_back(std::string("setLanguageID(") + std::to_string(value) + ")");
}

std::int32_t FakeVelmora::DateFormat() const {
    std::lock_guard lock(_mutex);
    return _dateFormat;
}

void FakeVelmora::setDateFormat(std::int32_t value) {
    std::lock_guard lock(_mutex);
    _dateFormat = value;
    _calls.push_back(std::string("setDateFormat(") + std::to_string(value) + ")");
}

std::int32_t FakeVelmora::TimeFormat() const {
    std::lock_guard lock(_mutex);
    return _timeFormat;
}

void FakeVelmora::setTimeFormat(std::int32_t value) {
    std::lock_guard lock(_mutex);
    _timeFormat = value;
    _calls.push_back(std::string("setTimeFormat(") + std::to_string(value) + ")");
}

std::int16_t FakeVelmora::AlphaBlending() const {
    std::lock_guard lock(_mutex);
    return _alphaBlending;
}

void FakeVelmora::setAlphaBlending(std::int16_t value) {
    std::lock_guard lock(_mutex);
    _alphaBlending = value;
    _calls.push_back(std::string("setAlphaBlending(") + std::to_string(value) + ")");
}

std::int16_t FakeVelmora::MaxCameraCount() const {
    std::lock_guard lock(_mutex);
    return _maxCameraCount;
}

void FakeVelmora::setMaxCameraCount(std::int16_t value) {
    std::lock_guard lock(_mutex);
    _maxCameraCount = value;
    _calls.push_back(std::string("setMaxCameraCount(") + std::to_string(value) + ")");
}

std::int16_t FakeVelmora::Camera() const {
    return _camera.load(std::memory_order_relaxed);
}

void FakeVelmora::setCamera(std::int16_t value) {
    std::lock_guard lock(_mutex);
    _camera.store(value, std::memory_order_relaxed);
    _calls.push_back(std::string("setCamera(") + std::to_string(value) + ")");
}

std::int32_t FakeVelmora::Layout() const {
    std::lock_guard lock(_mutex);
    return _layout;
}

void FakeVelmora::setLayout(std::int32_t value) {
    std::lock_guard lock(_mutex);
    _layout = value;
    _calls.push_back(std::string("setLayout(") + std::to_string(value) + ")");
}

std::uint32_t FakeVelmora::BackgroundColor() const {
    std::lock_guard lock(_mutex);
    return _backgroundColor;
}

void FakeVelmora::setBackgroundColor(std::uint32_t value) {
    std::lock_guard lock(_mutex);
    _backgroundColor = value;
    _calls.push_back(std::string("setBackgroundColor(") + std::to_string(value) + ")");
}

std::uint32_t FakeVelmora::CovertedBackgroundColor() const {
    std::lock_guard lock(_mutex);
    return _covertedBackgroundColor;
}

void FakeVelmora::setCovertedBackgroundColor(std::uint32_t value) {
    std::lock_guard lock(_mutex);
    _covertedBackgroundColor = value;
    _calls.push_back(std::string("setCovertedBackgroundColor(") + std::to_string(value) + ")");
}

std::uint32_t FakeVelmora::VideoLossBackgroundColor() const {
    std::lock_guard lock(_mutex);
    return _videoLossBackgroundColor;
}

void FakeVelmora::setVideoLossBackgroundColor(std::uint32_t value) {
    std::lock_guard lock(_mutex);
    _videoLossBackgroundColor = value;
    _calls.push_back(std::string("setVideoLossBackgroundColor(") + std::to_string(value) + ")");
}

std::uint32_t FakeVelmora::TextColor() const {
    std::lock_guard lock(_mutex);
    return _textColor;
}

void FakeVelmora::setTextColor(std::uint32_t value) {
    std::lock_guard lock(_mutex);
    _textColor = value;
    _calls.push_back(std::string("setTextColor(") + std::to_string(value) + ")");
}

std::uint32_t FakeVelmora::BorderColor() const {
    std::lock_guard lock(_mutex);
    return _borderColor;
}

void FakeVelmora::setBorderColor(std::uint32_t value) {
    std::lock_guard lock(_mutex);
    _borderColor = value;
    _calls.push_back(std::string("setBorderColor(") + std::to_string(value) + ")");
}

std::uint32_t FakeVelmora::MarkedBorderColor() const {
    std::lock_guard lock(_mutex);
    return _markedBorderColor;
}

void FakeVelmora::setMarkedBorderColor(std::uint32_t value) {
    std::lock_guard lock(_mutex);
    _markedBorderColor = value;
    _calls.push_back(std::string("setMarkedBorderColor(") + std::to_string(value) + ")");
}

std::uint32_t FakeVelmora::DraggingBorderColor() const {
    std::lock_guard lock(_mutex);
    return _draggingBorderColor;
}

void FakeVelmora::setDraggingBorderColor(std::uint32_t value) {
    std::lock_guard lock(_mutex);
    _draggingBorderColor = value;
    _calls.push_back(std::string("setDraggingBorderColor(") + std::to_string(value) + ")");
}

std::int16_t FakeVelmora::AudioVolume() const {
    std::lock_guard lock(_mutex);
    return _audioVolume;
}

void FakeVelmora::setAudioVolume(std::int16_t value) {
    std::lock_guard lock(_mutex);
    _audioVolume = value;
    _calls.push_back(std::string("setAudioVolume(") + std::to_string(value) + ")");
}

bool FakeVelmora::AudioMuted() const {
    std::lock_guard lock(_mutex);
    return _audioMuted;
}

void FakeVelmora::setAudioMuted(bool value) {
    std::lock_guard lock(_mutex);
    _audioMuted = value;
    _calls.push_back(std::string("setAudioMuted(") + (value ? "true" : "false") + ")");
}

bool FakeVelmora::VoiceTransmission() const {
    std::lock_guard lock(_mutex);
    return _voiceTransmission;
}

void FakeVelmora::setVoiceTransmission(bool value) {
    std::lock_guard lock(_mutex);
    _voiceTransmission = value;
    _calls.push_back(std::string("setVoiceTransmission(") + (value ? "true" : "false") + ")");
}

bool FakeVelmora::AspectRatio() const {
    std::lock_guard lock(_mutex);
    return _aspectRatio;
}

void FakeVelmora::setAspectRatio(bool value) {
    std::lock_guard lock(_mutex);
    _aspectRatio = value;
    _calls.push_back(std::string("setAspectRatio(") + (value ? "true" : "false") + ")");
}

bool FakeVelmora::MessageVisible() const {
    std::lock_guard lock(_mutex);
    return _messageVisible;
}

void FakeVelmora::setMessageVisible(bool value) {
    std::lock_guard lock(_mutex);
    _messageVisible = value;
    _calls.push_back(std::string("setMessageVisible(") + (value ? "true" : "false") + ")");
}

bool FakeVelmora::Reconnectable() const {
    std::lock_guard lock(_mutex);
    return _reconnectable;
}

void FakeVelmora::setReconnectable(bool value) {
    std::lock_guard lock(_mutex);
    _reconnectable = value;
    _calls.push_back(std::string("setReconnectable(") + (value ? "true" : "false") + ")");
}

bool FakeVelmora::DragDroppable() const {
    std::lock_guard lock(_mutex);
    return _dragDroppable;
}

void FakeVelmora::setDragDroppable(bool value) {
    std::lock_guard lock(_mutex);
    _dragDroppable = value;
    _calls.push_back(std::string("setDragDroppable(") + (value ? "true" : "false") + ")");
}

bool FakeVelmora::Init(std::int16_t mode) {
    const std::string line = std::string("Init(") + std::to_string(mode) + ")";
    return record(line, "Init") != 0;
}

void FakeVelmora::Cleanup() {
    const std::string line = std::string("Cleanup(") + "" + ")";
    record(line);
}

std::string FakeVelmora::Version() {
    const std::string line = std::string("Version(") + "" + ")";
    record(line);
    return "fake";
}

bool FakeVelmora::Visible() {
    const std::string line = std::string("Visible(") + "" + ")";
    return record(line, "Visible") != 0;
}

bool FakeVelmora::Connecting(std::int16_t camera) {
    const std::string line = std::string("Connecting(") + std::to_string(camera) + ")";
    return record(line, "Connecting") != 0;
}

bool FakeVelmora::Connected(std::int16_t camera) {
    return answer("Connected", [camera] { return "Connected(" + std::to_string(camera) + ")"; }) != 0;
}

bool FakeVelmora::ConnectingAny() {
    const std::string line = std::string("ConnectingAny(") + "" + ")";
    return record(line, "ConnectingAny") != 0;
}

bool FakeVelmora::ConnectedAny() {
    const std::string line = std::string("ConnectedAny(") + "" + ")";
    return record(line, "ConnectedAny") != 0;
}

void FakeVelmora::WindowMovingSizing(bool doing) {
    const std::string line = std::string("WindowMovingSizing(") + (doing ? "true" : "false") + ")";
    record(line);
}

void FakeVelmora::WindowPosChanged() {
    const std::string line = std::string("WindowPosChanged(") + "" + ")";
    record(line);
}

void FakeVelmora::ShowMessage(std::string_view text, std::uint32_t autoHideDelay) {
    const std::string line =
        std::string("ShowMessage(") + quoted(text) + ", " + std::to_string(autoHideDelay) + ")";
    record(line);
}

void FakeVelmora::HideMessage() {
    const std::string line = std::string("HideMessage(") + "" + ")";
    record(line);
}

void FakeVelmora::ShowLoading(std::string_view text) {
    const std::string line = std::string("ShowLoading(") + quoted(text) + ")";
    record(line);
}

void FakeVelmora::HideLoading() {
    const std::string line = std::string("HideLoading(") + "" + ")";
    record(line);
}

void FakeVelmora::ShowSignBoard(std::string_view text, std::uint32_t autoHideDelay) {
    const std::string line =
        std::string("ShowSignBoard(") + quoted(text) + ", " + std::to_string(autoHideDelay) + ")";
    record(line);
}

void FakeVelmora::HideSignBoard() {
    const std::string line = std::string("HideSignBoard(") + "" + ")";
    record(line);
}

void FakeVelmora::FullScreen() {
    const std::string line = std::string("FullScreen(") + "" + ")";
    record(line);
}

void FakeVelmora::SiteDragging(std::int32_t x, std::int32_t y) {
    const std::string line =
        std::string("SiteDragging(") + std::to_string(x) + ", " + std::to_string(y) + ")";
    record(line);
}

std::int16_t FakeVelmora::CameraDragging(std::int32_t x, std::int32_t y) {
    const std::string line =
        std::string("CameraDragging(") + std::to_string(x) + ", " + std::to_string(y) + ")";
    return static_cast<std::int16_t>(record(line, "CameraDragging"));
}

std::int16_t FakeVelmora::DragStopped(bool dropped, std::int32_t x, std::int32_t y) {
    const std::string line = std::string("DragStopped(") + (dropped ? "true" : "false") + ", " +
                             std::to_string(x) + ", " + std::to_string(y) + ")";
    return static_cast<std::int16_t>(record(line, "DragStopped"));
}

void FakeVelmora::GetScreenshot(velmora::Ref<velmora::ImageStream>* stream) {
    const std::string line = std::string("GetScreenshot(") + pointer(stream) + ")";
    record(line);
}

double FakeVelmora::UploadBps() {
    const std::string line = std::string("UploadBps(") + "" + ")";
    return static_cast<double>(record(line, "UploadBps"));
}

double FakeVelmora::DownloadBps() {
    const std::string line = std::string("DownloadBps(") + "" + ")";
    return static_cast<double>(record(line, "DownloadBps"));
}

void FakeVelmora::ShowPlaybackSignBoard(std::int16_t speed, std::uint32_t autoHideDelay) {
    const std::string line = std::string("ShowPlaybackSignBoard(") + std::to_string(speed) + ", " +
                             std::to_string(autoHideDelay) + ")";
    record(line);
}

void FakeVelmora::HidePlaybackSignBoard() {
    const std::string line = std::string("HidePlaybackSignBoard(") + "" + ")";
    record(line);
}

void FakeVelmora::InitLiveCamera() {
    const std::string line = std::string("InitLiveCamera(") + "" + ")";
    record(line);
}

void FakeVelmora::SetLiveCamera(std::int16_t camera, std::string_view name, std::string_view addr,
                                std::int16_t port, std::string_view user, std::string_view passwd,
                                std::int16_t siteCamera, std::string_view siteID, std::uint32_t siteData) {
    const std::string line = std::string("SetLiveCamera(") + std::to_string(camera) + ", " + quoted(name) +
                             ", " + quoted(addr) + ", " + std::to_string(port) + ", " + quoted(user) + ", " +
                             quoted(passwd) + ", " + std::to_string(siteCamera) + ", " + quoted(siteID) +
                             ", " + std::to_string(siteData) + ")";
    record(line);
}

void FakeVelmora::ConnectLive() {
    const std::string line = std::string("ConnectLive(") + "" + ")";
    record(line);
}

void FakeVelmora::LiveCameraDragDropped(velmora::ComConnectionInfo* connectionInfo,
                                        velmora::ComCameraInfo* cameraInfo) {
    const std::string line =
        std::string("LiveCameraDragDropped(") + pointer(connectionInfo) + ", " + pointer(cameraInfo) + ")";
    record(line);
    const auto properties = [](const char* name, const velmora::ComObject* object, int last) {
        std::string text = name;
        for (int dispid = 1; object != nullptr && dispid <= last; ++dispid) {
            velmora::Variant value;
            object->get(dispid, value);
            text += " " + std::to_string(dispid) + "=" +
                    (value.text() != nullptr ? *value.text() : std::to_string(value.integer().value_or(0)));
        }
        return text;
    };
    std::lock_guard lock(_mutex);
    _dropped.push_back(properties("connection", connectionInfo, 9));
    _dropped.push_back(properties("camera", cameraInfo, 5));
}

bool FakeVelmora::DisconnectLive(std::int16_t camera, bool waitable, std::uint32_t timeout) {
    const std::string line = std::string("DisconnectLive(") + std::to_string(camera) + ", " +
                             (waitable ? "true" : "false") + ", " + std::to_string(timeout) + ")";
    return record(line, "DisconnectLive") != 0;
}

bool FakeVelmora::DisconnectLiveAll(bool waitable, std::uint32_t timeout) {
    const std::string line = std::string("DisconnectLiveAll(") + (waitable ? "true" : "false") + ", " +
                             std::to_string(timeout) + ")";
    return record(line, "DisconnectLiveAll") != 0;
}

bool FakeVelmora::PtzAvailable(std::int16_t camera) {
    const std::string line = std::string("PtzAvailable(") + std::to_string(camera) + ")";
    return record(line, "PtzAvailable") != 0;
}

bool FakeVelmora::VoiceAvailable(std::int16_t camera) {
    const std::string line = std::string("VoiceAvailable(") + std::to_string(camera) + ")";
    return record(line, "VoiceAvailable") != 0;
}

void FakeVelmora::SendPtzCommand(std::int16_t camera, std::int32_t command, std::int32_t arg) {
    const std::string line = std::string("SendPtzCommand(") + std::to_string(camera) + ", " +
                             std::to_string(command) + ", " + std::to_string(arg) + ")";
    record(line);
}

void FakeVelmora::SendPtzPresetCommand(std::int16_t camera, std::int32_t command, std::int16_t id,
                                       std::string_view label) {
    const std::string line = std::string("SendPtzPresetCommand(") + std::to_string(camera) + ", " +
                             std::to_string(command) + ", " + std::to_string(id) + ", " + quoted(label) + ")";
    record(line);
}

void FakeVelmora::SendAlarmCommand(std::int16_t camera, std::int16_t ch, bool on) {
    const std::string line = std::string("SendAlarmCommand(") + std::to_string(camera) + ", " +
                             std::to_string(ch) + ", " + (on ? "true" : "false") + ")";
    record(line);
}

void FakeVelmora::SendAlarmResetCommand(std::int16_t camera) {
    const std::string line = std::string("SendAlarmResetCommand(") + std::to_string(camera) + ")";
    record(line);
}

void FakeVelmora::GetLiveSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                                  std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                                  std::string* siteID) {
    const std::string line = std::string("GetLiveSiteInfo(") + std::to_string(camera) + ")";
    record(line);
    const SiteInfo info = siteInfo(camera);
    assign(siteName, info.siteName);
    assign(address, info.address);
    assign(port, info.port);
    assign(siteCamera, info.siteCamera);
    assign(cameraTitle, info.cameraTitle);
    assign(siteID, info.siteId);
}

void FakeVelmora::GetLivePtzPresetLabels(std::int16_t camera, velmora::Variant* labels) {
    const std::string line =
        std::string("GetLivePtzPresetLabels(") + std::to_string(camera) + ", " + pointer(labels) + ")";
    record(line);
}

void FakeVelmora::GetLiveDvrStatus(std::int16_t camera, velmora::ComDvrStatus* status) {
    const std::string line =
        std::string("GetLiveDvrStatus(") + std::to_string(camera) + ", " + pointer(status) + ")";
    record(line);
    std::lock_guard lock(_mutex);
    if (status != nullptr && _dvrStatus) {
        status->setStatus(*_dvrStatus);
    }
}

void FakeVelmora::setDvrStatus(const velmora::DvrStatus& status) {
    std::lock_guard lock(_mutex);
    _dvrStatus = status;
}

bool FakeVelmora::GetScreenshotEx(velmora::Ref<velmora::ImageStream>* stream, std::string* error) {
    const std::string line = std::string("GetScreenshotEx(") + pointer(stream) + ", " + pointer(error) + ")";
    const bool answer = record(line, "GetScreenshotEx") != 0;
    std::lock_guard lock(_mutex);
    if (stream != nullptr && !_screenshot.empty()) {
        *stream = velmora::makeRef<velmora::ImageStream>(_screenshot);
    }
    assign(error, _screenshotError);
    return answer;
}

void FakeVelmora::setScreenshot(std::vector<std::uint8_t> bytes, std::string error) {
    std::lock_guard lock(_mutex);
    _screenshot = std::move(bytes);
    _screenshotError = std::move(error);
}

void FakeVelmora::InitPlaybackCamera() {
    const std::string line = std::string("InitPlaybackCamera(") + "" + ")";
    record(line);
}

void FakeVelmora::SetPlaybackCamera(std::int16_t screenCamera, std::string_view name, std::string_view addr,
                                    std::int16_t port, std::string_view user, std::string_view passwd,
                                    std::int16_t siteCamera, std::string_view siteID,
                                    std::uint32_t siteData) {
    const std::string line = std::string("SetPlaybackCamera(") + std::to_string(screenCamera) + ", " +
                             quoted(name) + ", " + quoted(addr) + ", " + std::to_string(port) + ", " +
                             quoted(user) + ", " + quoted(passwd) + ", " + std::to_string(siteCamera) + ", " +
                             quoted(siteID) + ", " + std::to_string(siteData) + ")";
    record(line);
}

void FakeVelmora::ConnectPlayback() {
    const std::string line = std::string("ConnectPlayback(") + "" + ")";
    record(line);
}

bool FakeVelmora::DisconnectPlayback(std::int16_t camera, bool waitable, std::uint32_t timeout) {
    const std::string line = std::string("DisconnectPlayback(") + std::to_string(camera) + ", " +
                             (waitable ? "true" : "false") + ", " + std::to_string(timeout) + ")";
    return record(line, "DisconnectPlayback") != 0;
}

bool FakeVelmora::DisconnectPlaybackAll(bool waitable, std::uint32_t timeout) {
    const std::string line = std::string("DisconnectPlaybackAll(") + (waitable ? "true" : "false") + ", " +
                             std::to_string(timeout) + ")";
    return record(line, "DisconnectPlaybackAll") != 0;
}

void FakeVelmora::RequestRecordingCalendar(std::int16_t camera) {
    const std::string line = std::string("RequestRecordingCalendar(") + std::to_string(camera) + ")";
    record(line);
}

void FakeVelmora::RequestRecordingTimeSlice(std::int16_t camera, velmora::OleDate from, velmora::OleDate to) {
    const std::string line = std::string("RequestRecordingTimeSlice(") + std::to_string(camera) + ", " +
                             std::to_string(from) + ", " + std::to_string(to) + ")";
    record(line);
}

void FakeVelmora::Play(std::int16_t camera, std::int32_t type, velmora::OleDate from, velmora::OleDate to,
                       std::int32_t direction, std::int32_t argument) {
    const std::string line = std::string("Play(") + std::to_string(camera) + ", " + std::to_string(type) +
                             ", " + std::to_string(from) + ", " + std::to_string(to) + ", " +
                             std::to_string(direction) + ", " + std::to_string(argument) + ")";
    record(line);
}

void FakeVelmora::Pause(std::int16_t camera) {
    const std::string line = std::string("Pause(") + std::to_string(camera) + ")";
    record(line);
}

void FakeVelmora::RequestRecordingSectionList(std::int16_t camera, velmora::OleDate from,
                                              velmora::OleDate to) {
    const std::string line = std::string("RequestRecordingSectionList(") + std::to_string(camera) + ", " +
                             std::to_string(from) + ", " + std::to_string(to) + ")";
    record(line);
}

void FakeVelmora::RequestEventCalendar(std::int16_t camera) {
    const std::string line = std::string("RequestEventCalendar(") + std::to_string(camera) + ")";
    record(line);
}

void FakeVelmora::RequestEventList(std::int16_t camera, velmora::OleDate from, velmora::OleDate to,
                                   std::uint32_t channelMask, std::uint32_t eventMask,
                                   std::uint32_t maxItemCount) {
    const std::string line = std::string("RequestEventList(") + std::to_string(camera) + ", " +
                             std::to_string(from) + ", " + std::to_string(to) + ", " +
                             std::to_string(channelMask) + ", " + std::to_string(eventMask) + ", " +
                             std::to_string(maxItemCount) + ")";
    record(line);
}

void FakeVelmora::RequestEventListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) {
    const std::string line = std::string("RequestEventListContinue(") + std::to_string(camera) + ", " +
                             std::to_string(maxItemCount) + ", " + (forward ? "true" : "false") + ")";
    record(line);
}

void FakeVelmora::JumpToEvent(std::int16_t camera, velmora::ComEventInfo* event) {
    const std::string line =
        std::string("JumpToEvent(") + std::to_string(camera) + ", " + pointer(event) + ")";
    record(line);
}

void FakeVelmora::RequestTextInCalendar(std::int16_t camera) {
    const std::string line = std::string("RequestTextInCalendar(") + std::to_string(camera) + ")";
    record(line);
}

void FakeVelmora::RequestTextInList(std::int16_t camera, velmora::OleDate from, velmora::OleDate to,
                                    bool caseSensitive, const velmora::Variant& strings,
                                    std::uint32_t maxItemCount) {
    const std::string line = std::string("RequestTextInList(") + std::to_string(camera) + ", " +
                             std::to_string(from) + ", " + std::to_string(to) + ", " +
                             (caseSensitive ? "true" : "false") + ", " + describe(strings) + ", " +
                             std::to_string(maxItemCount) + ")";
    record(line);
}

void FakeVelmora::RequestTextInListContinue(std::int16_t camera, std::uint32_t maxItemCount, bool forward) {
    const std::string line = std::string("RequestTextInListContinue(") + std::to_string(camera) + ", " +
                             std::to_string(maxItemCount) + ", " + (forward ? "true" : "false") + ")";
    record(line);
}

void FakeVelmora::JumpToTextIn(std::int16_t camera, velmora::ComTextInInfo* textIn) {
    const std::string line =
        std::string("JumpToTextIn(") + std::to_string(camera) + ", " + pointer(textIn) + ")";
    record(line);
}

void FakeVelmora::StartBackup(std::int32_t type, std::string_view filename, velmora::OleDate from,
                              velmora::OleDate to, std::uint32_t channelMask, bool preview) {
    const std::string line = std::string("StartBackup(") + std::to_string(type) + ", " + quoted(filename) +
                             ", " + std::to_string(from) + ", " + std::to_string(to) + ", " +
                             std::to_string(channelMask) + ", " + (preview ? "true" : "false") + ")";
    record(line);
}

void FakeVelmora::CancelBackup() {
    const std::string line = std::string("CancelBackup(") + "" + ")";
    record(line);
}

velmora::Variant FakeVelmora::GetLocalStorageInfo(std::string_view path) {
    const std::string line = std::string("GetLocalStorageInfo(") + quoted(path) + ")";
    record(line);
    std::lock_guard lock(_mutex);
    const auto found = _localStorages.find(path);
    return found != _localStorages.end() ? found->second : velmora::Variant();
}

void FakeVelmora::GetPlaybackSiteInfo(std::int16_t camera, std::string* siteName, std::string* address,
                                      std::int16_t* port, std::int16_t* siteCamera, std::string* cameraTitle,
                                      std::string* siteID) {
    const std::string line = std::string("GetPlaybackSiteInfo(") + std::to_string(camera) + ")";
    record(line);
    const SiteInfo info = siteInfo(camera);
    assign(siteName, info.siteName);
    assign(address, info.address);
    assign(port, info.port);
    assign(siteCamera, info.siteCamera);
    assign(cameraTitle, info.cameraTitle);
    assign(siteID, info.siteId);
}

void FakeVelmora::ConnectSetup(std::string_view name, std::string_view addr, std::int16_t port,
                               std::string_view user, std::string_view passwd, std::string_view siteID) {
    const std::string line = std::string("ConnectSetup(") + quoted(name) + ", " + quoted(addr) + ", " +
                             std::to_string(port) + ", " + quoted(user) + ", " + quoted(passwd) + ", " +
                             quoted(siteID) + ")";
    record(line);
}

bool FakeVelmora::DisconnectSetup(bool waitable, std::uint32_t timeout) {
    const std::string line = std::string("DisconnectSetup(") + (waitable ? "true" : "false") + ", " +
                             std::to_string(timeout) + ")";
    return record(line, "DisconnectSetup") != 0;
}

void FakeVelmora::Upgrade(std::string_view filename, std::string_view packageCode,
                          std::int32_t packageInfoLength, bool littleEndian) {
    const std::string line = std::string("Upgrade(") + quoted(filename) + ", " + quoted(packageCode) + ", " +
                             std::to_string(packageInfoLength) + ", " + (littleEndian ? "true" : "false") +
                             ")";
    record(line);
}

void FakeVelmora::RequestStorageList() {
    const std::string line = std::string("RequestStorageList(") + "" + ")";
    record(line);
}

void FakeVelmora::RequestStorageChange(std::string_view id) {
    const std::string line = std::string("RequestStorageChange(") + quoted(id) + ")";
    record(line);
}

void FakeVelmora::SetupExport(std::int16_t handle, bool state, std::string_view filePath) {
    const std::string line = std::string("SetupExport(") + std::to_string(handle) + ", " +
                             (state ? "true" : "false") + ", " + quoted(filePath) + ")";
    record(line);
}

void FakeVelmora::SetupImport(std::int16_t handle, bool state, std::string_view filePath) {
    const std::string line = std::string("SetupImport(") + std::to_string(handle) + ", " +
                             (state ? "true" : "false") + ", " + quoted(filePath) + ")";
    record(line);
}

void FakeVelmora::fireCameraClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    fire(&velmora::IVelmoraEvents::CameraClicked, camera, x, y);
}

void FakeVelmora::fireCameraDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    fire(&velmora::IVelmoraEvents::CameraDblClicked, camera, x, y);
}

void FakeVelmora::fireCameraRClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    fire(&velmora::IVelmoraEvents::CameraRClicked, camera, x, y);
}

void FakeVelmora::fireCameraRDblClicked(std::int16_t camera, std::int32_t x, std::int32_t y) {
    fire(&velmora::IVelmoraEvents::CameraRDblClicked, camera, x, y);
}

void FakeVelmora::fireCameraChanged(std::int16_t prevCamera, std::int16_t newCamera) {
    fire(&velmora::IVelmoraEvents::CameraChanged, prevCamera, newCamera);
}

void FakeVelmora::fireLayoutChanged(std::int32_t prevLayout, std::int32_t newLayout) {
    fire(&velmora::IVelmoraEvents::LayoutChanged, prevLayout, newLayout);
}

void FakeVelmora::fireLiveConnected(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, std::uint32_t siteData,
                                    std::uint32_t siteCameraMask) {
    fire(&velmora::IVelmoraEvents::LiveConnected, siteName, address, siteID, siteData, siteCameraMask);
}

void FakeVelmora::fireLiveDisconnected(std::string_view siteName, std::string_view address,
                                       std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                       std::int32_t error) {
    fire(&velmora::IVelmoraEvents::LiveDisconnected, siteName, address, siteID, siteData, reason, error);
}

void FakeVelmora::fireLiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, velmora::ComRemoteSystemInfo* info) {
    fire(&velmora::IVelmoraEvents::LiveSystemInfoReceived, siteName, address, siteID, info);
}

void FakeVelmora::fireLiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, const velmora::Variant& infos) {
    fire(&velmora::IVelmoraEvents::LiveCameraInfoReceived, siteName, address, siteID, infos);
}

void FakeVelmora::fireLiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                              std::string_view siteID, std::int16_t camera,
                                              std::string_view title) {
    fire(&velmora::IVelmoraEvents::LiveCameraTitleReceived, siteName, address, siteID, camera, title);
}

void FakeVelmora::fireLiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, std::int16_t camera,
                                               std::int32_t status) {
    fire(&velmora::IVelmoraEvents::LiveCameraStatusReceived, siteName, address, siteID, camera, status);
}

void FakeVelmora::fireLiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                               std::string_view siteID, std::int16_t camera,
                                               std::int32_t covertLevel) {
    fire(&velmora::IVelmoraEvents::LiveCameraCovertReceived, siteName, address, siteID, camera, covertLevel);
}

void FakeVelmora::fireLiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                                     std::string_view siteID, std::int16_t camera,
                                                     bool available) {
    fire(&velmora::IVelmoraEvents::LiveCameraPtzAvailableReceived, siteName, address, siteID, camera,
         available);
}

void FakeVelmora::fireLiveCameraVoiceAvailableReceived(std::string_view siteName, std::string_view address,
                                                       std::string_view siteID, std::int16_t camera,
                                                       bool available) {
    fire(&velmora::IVelmoraEvents::LiveCameraVoiceAvailableReceived, siteName, address, siteID, camera,
         available);
}

void FakeVelmora::fireLiveVoiceTransmissionReady() {
    fire(&velmora::IVelmoraEvents::LiveVoiceTransmissionReady);
}

void FakeVelmora::fireLiveVoiceTransmissionStopped(std::int32_t reason) {
    fire(&velmora::IVelmoraEvents::LiveVoiceTransmissionStopped, reason);
}

void FakeVelmora::firePlaybackConnected(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, std::uint32_t siteData,
                                        std::uint32_t siteCameraMask) {
    fire(&velmora::IVelmoraEvents::PlaybackConnected, siteName, address, siteID, siteData, siteCameraMask);
}

void FakeVelmora::firePlaybackDisconnected(std::string_view siteName, std::string_view address,
                                           std::string_view siteID, std::uint32_t siteData,
                                           std::int32_t reason, std::int32_t error) {
    fire(&velmora::IVelmoraEvents::PlaybackDisconnected, siteName, address, siteID, siteData, reason, error);
}

void FakeVelmora::firePlaybackSystemInfoReceived(std::string_view siteName, std::string_view address,
                                                 std::string_view siteID,
                                                 velmora::ComRemoteSystemInfo* info) {
    fire(&velmora::IVelmoraEvents::PlaybackSystemInfoReceived, siteName, address, siteID, info);
}

void FakeVelmora::firePlaybackRecordingCalendarReceived(std::string_view siteName, std::string_view address,
                                                        std::string_view siteID,
                                                        const velmora::Variant& dates) {
    fire(&velmora::IVelmoraEvents::PlaybackRecordingCalendarReceived, siteName, address, siteID, dates);
}

void FakeVelmora::firePlaybackRecordingTimeSliceReceived(std::string_view siteName, std::string_view address,
                                                         std::string_view siteID,
                                                         const velmora::Variant& timeSlices) {
    fire(&velmora::IVelmoraEvents::PlaybackRecordingTimeSliceReceived, siteName, address, siteID, timeSlices);
}

void FakeVelmora::firePlaybackRecordingSectionListReceived(std::string_view siteName,
                                                           std::string_view address, std::string_view siteID,
                                                           velmora::OleDate from, velmora::OleDate to,
                                                           const velmora::Variant& sectionList) {
    fire(&velmora::IVelmoraEvents::PlaybackRecordingSectionListReceived, siteName, address, siteID, from, to,
         sectionList);
}

void FakeVelmora::firePlaybackTimeChanged(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, velmora::OleDate time) {
    fire(&velmora::IVelmoraEvents::PlaybackTimeChanged, siteName, address, siteID, time);
}

void FakeVelmora::firePlaybackPaused(std::string_view siteName, std::string_view address,
                                     std::string_view siteID, std::int32_t reason) {
    fire(&velmora::IVelmoraEvents::PlaybackPaused, siteName, address, siteID, reason);
}

void FakeVelmora::firePlaybackEventCalendarReceived(std::string_view siteName, std::string_view address,
                                                    std::string_view siteID, const velmora::Variant& dates) {
    fire(&velmora::IVelmoraEvents::PlaybackEventCalendarReceived, siteName, address, siteID, dates);
}

void FakeVelmora::firePlaybackEventListReceived(std::string_view siteName, std::string_view address,
                                                std::string_view siteID, bool hasPrevious, bool hasNext,
                                                const velmora::Variant& events) {
    fire(&velmora::IVelmoraEvents::PlaybackEventListReceived, siteName, address, siteID, hasPrevious, hasNext,
         events);
}

void FakeVelmora::firePlaybackTextInCalendarReceived(std::string_view siteName, std::string_view address,
                                                     std::string_view siteID, const velmora::Variant& dates) {
    fire(&velmora::IVelmoraEvents::PlaybackTextInCalendarReceived, siteName, address, siteID, dates);
}

void FakeVelmora::firePlaybackTextInListReceived(std::string_view siteName, std::string_view address,
                                                 std::string_view siteID, bool hasPrevious, bool hasNext,
                                                 const velmora::Variant& events) {
    fire(&velmora::IVelmoraEvents::PlaybackTextInListReceived, siteName, address, siteID, hasPrevious,
         hasNext, events);
}

void FakeVelmora::firePlaybackPlayStarted(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::int32_t type,
                                          velmora::ImageStream* preview) {
    fire(&velmora::IVelmoraEvents::PlaybackPlayStarted, siteName, address, siteID, type, preview);
}

void FakeVelmora::firePlaybackGPSSentenceReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, std::int16_t camera,
                                                  std::string_view sentence) {
    fire(&velmora::IVelmoraEvents::PlaybackGPSSentenceReceived, siteName, address, siteID, camera, sentence);
}

void FakeVelmora::firePlaybackBackupProgress(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::int32_t percent) {
    fire(&velmora::IVelmoraEvents::PlaybackBackupProgress, siteName, address, siteID, percent);
}

void FakeVelmora::firePlaybackBackupCompleted(std::string_view siteName, std::string_view address,
                                              std::string_view siteID, std::int32_t result) {
    fire(&velmora::IVelmoraEvents::PlaybackBackupCompleted, siteName, address, siteID, result);
}

void FakeVelmora::firePlaybackTextInReceived(std::string_view siteName, std::string_view address,
                                             std::string_view siteID, std::string_view text,
                                             bool transactionStart, bool transactionEnd) {
    fire(&velmora::IVelmoraEvents::PlaybackTextInReceived, siteName, address, siteID, text, transactionStart,
         transactionEnd);
}

void FakeVelmora::firePlaybackCameraTitleChanged(std::int16_t camera, std::string_view title) {
    fire(&velmora::IVelmoraEvents::PlaybackCameraTitleChanged, camera, title);
}

void FakeVelmora::fireSetupConnected(std::string_view siteName, std::string_view address,
                                     std::string_view siteID) {
    fire(&velmora::IVelmoraEvents::SetupConnected, siteName, address, siteID);
}

void FakeVelmora::fireSetupDisconnected(std::string_view siteName, std::string_view address,
                                        std::string_view siteID, std::int32_t reason, std::int32_t error) {
    fire(&velmora::IVelmoraEvents::SetupDisconnected, siteName, address, siteID, reason, error);
}

void FakeVelmora::fireUpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                           bool littleEndian) {
    fire(&velmora::IVelmoraEvents::UpgradeReadyReceived, packageCode, packageInfoLength, littleEndian);
}

void FakeVelmora::fireUpgradeCompleted() {
    fire(&velmora::IVelmoraEvents::UpgradeCompleted);
}

void FakeVelmora::fireUpgradeFailed(std::int32_t reason, std::int32_t error) {
    fire(&velmora::IVelmoraEvents::UpgradeFailed, reason, error);
}

void FakeVelmora::firePlaybackStorageListReceived(std::string_view siteName, std::string_view address,
                                                  std::string_view siteID, const velmora::Variant& storages) {
    fire(&velmora::IVelmoraEvents::PlaybackStorageListReceived, siteName, address, siteID, storages);
}

void FakeVelmora::firePlaybackStorageChanged() {
    fire(&velmora::IVelmoraEvents::PlaybackStorageChanged);
}

void FakeVelmora::fireExportReceived(std::int16_t handle, std::int32_t fileType) {
    fire(&velmora::IVelmoraEvents::ExportReceived, handle, fileType);
}

void FakeVelmora::fireImportReceived(std::int16_t handle) {
    fire(&velmora::IVelmoraEvents::ImportReceived, handle);
}

}  // namespace monitor::testing
