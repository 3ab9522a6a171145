// The playback and search methods of the control: describing and connecting the one playback
// site (a recorder, or a local storage for port 0), searches, plays and jumps, and storages.
#include "control/PlaybackRoad.h"

#include <glob.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codec/CodecAdapter.h"
#include "control/ControlMappings.h"
#include "control/DataObjects.h"
#include "control/LocalStorageInfo.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/Trace.h"
#include "foundation/Utf8.h"
#include "network/protocol/playback/LocalPlaybackClient.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/session/SelectDispatcher.h"
#include "network/socket/SocketException.h"
#include "screen/Screen.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/StorageGroupFile.h"

namespace velmora {

namespace {

// Every camera a search of the whole recording asks for.
constexpr std::uint32_t kAllPlaybackCameras = 0xFFFFFFFF;
// The event kinds a recorder knows: Motion 1, Sensor 2, VideoLoss 4, TextIn 8, Panic 16,
// GravitySensor 32.
constexpr std::uint32_t kKnownEventKinds = 0x3F;
// The last word of every play request.
constexpr std::uint32_t kPlayRequestOption = 3;
// A text of a text-in search, as the request carries it.
constexpr std::size_t kSearchTextBytes = 255;

foundation::Interval playbackIntervalOf(OleDate from, OleDate to) {
    return foundation::Interval(dateTimeOf(from), dateTimeOf(to));
}

// Plays and jumps to a found item may go anywhere in the recording.
foundation::Interval fullPlaybackInterval() {
    return foundation::Interval(foundation::DateTime(1900, 1, 1, 0, 0, 0),
                                foundation::DateTime(2100, 12, 31, 23, 59, 59));
}

std::uint32_t playRequestType(std::int32_t type) {
    if (type == vlmPlayTypeStep)
        return network::PlayRequest::kStep;
    if (type == vlmPlayTypeJump)
        return network::PlayRequest::kJump;
    return network::PlayRequest::kPlay;
}

// The files a pattern of the host's names, sorted; none when it matches nothing.
std::vector<std::string> storageFilesMatching(const std::string& pattern) {
    std::vector<std::string> files;
    glob_t found{};
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            files.emplace_back(found.gl_pathv[i]);
    }
    ::globfree(&found);
    return files;
}

std::string storageFileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The client the host's requests go to: the one in use, unless it is the remote client and its
// session belongs to no site the host describes. After a switch to another recorder was refused
// the remote client still holds the forgotten site's session, which a close still ends, but
// the host's requests are meant for the site it described, not for that recorder.
network::PlaybackClient* clientForRequests(PlaybackRoad& road) {
    network::PlaybackClient* client = road.client();
    if (client == nullptr || client != road.remoteClient())
        return client;
    const int handle = client->handle();
    const bool described = handle < 0 || road.table().getTargetByHandle(handle).port() != 0;
    return described ? client : nullptr;
}

Variant localStorageArray(const std::vector<Ref<ComLocalStorageInfo>>& list) {
    std::vector<Variant> elements;
    elements.reserve(list.size());
    for (const auto& entry : list)
        elements.push_back(Variant::object(Ref<RefCounted>(entry.get())));
    return Variant::array(makeRef<SafeArray>(VarType::Object, std::move(elements)));
}

}  // namespace

PlaybackRoad::PlaybackRoad(VelmoraCtrl& control) : _control(control) {
    routePlaybackNotices();
}

PlaybackRoad::~PlaybackRoad() = default;

void PlaybackRoad::makeTiles() {
    _control.uiThread().assertCurrent();
    for (std::size_t i = 0; i < kCameraSlots; ++i)
        _frameStates[i] = std::make_unique<CameraFrameState>();
    for (auto& adapter : _codecAdapters)
        adapter = _control.services()->makeCodecAdapter();
}

void PlaybackRoad::makeClients(platform::IUiLoop& window) {
    _control.uiThread().assertCurrent();
    auto& services = *_control.services();
    _playbackDispatcher = services.makeDispatcher(1, 0, "Playback Dispatcher", 1);
    _localPlaybackClient = services.makeLocalPlaybackClient(*this, window);
    if (_playbackDispatcher)
        _remotePlaybackClient = services.makeRemotePlaybackClient(*_playbackDispatcher, *this, window);
    _playbackClient = _remotePlaybackClient.get();
    // New clients number their notices from 1 again.
    _localNoticesBeforeRequest = 0;
    _remoteNoticesBeforeRequest = 0;
}

void PlaybackRoad::requestOfHost(network::PlaybackClient& client,
                                 const std::function<void(network::PlaybackStateMachine&)>& request) {
    network::PlaybackStateMachine& machine = client.machine();
    // Held across the count and the request, so that no notice is given between them: every one
    // numbered above the count answers this request or one after it.
    const foundation::MutexLock lock(machine.mutex());
    const std::uint32_t given = client.stopNoticesGiven();
    request(machine);
    // A request the machine refused (its send failed) replaced nothing: the notices of the one
    // before still count.
    (&client == _localPlaybackClient.get() ? _localNoticesBeforeRequest : _remoteNoticesBeforeRequest) =
        given;
}

network::PlaybackClient* PlaybackRoad::noticeClient(std::int32_t handle) const {
    if (isLocalHandle(handle))
        return _localPlaybackClient.get();
    return _remotePlaybackClient.get();
}

bool PlaybackRoad::answersReplacedRequest(std::int32_t handle, std::uint32_t number) const {
    const std::uint32_t before =
        isLocalHandle(handle) ? _localNoticesBeforeRequest : _remoteNoticesBeforeRequest;
    // Numbers wrap: a notice at most half the number space behind the count is behind it.
    return number != 0 && before - number < 0x80000000u;
}

void PlaybackRoad::dropClients() {
    _control.uiThread().assertCurrent();
    _playbackClient = nullptr;
    // Both stop before either goes: a notice of one client's thread reads which client the other
    // is.
    if (_localPlaybackClient)
        _localPlaybackClient->stop();
    if (_remotePlaybackClient)
        _remotePlaybackClient->stop();
    _localPlaybackClient.reset();
    _remotePlaybackClient.reset();
    _playbackDispatcher.reset();
}

void PlaybackRoad::dropTiles() {
    _control.uiThread().assertCurrent();
    for (auto& state : _frameStates)
        state.reset();
    for (auto& adapter : _codecAdapters)
        adapter.reset();
}

void PlaybackRoad::dropPlayStart() {
    _control.uiThread().assertCurrent();
    auto notice = _playStartBuffer.takeNotice();
    notice.reset();
}

CameraFrameState* PlaybackRoad::frameState(int tile) {
    return tile >= 0 && tile < kCameraSlots ? _frameStates[static_cast<std::size_t>(tile)].get() : nullptr;
}

codec::CodecAdapter* PlaybackRoad::codecAdapter(int tile) {
    return tile >= 0 && tile < kCameraSlots ? _codecAdapters[static_cast<std::size_t>(tile)].get() : nullptr;
}

bool PlaybackRoad::decodeVideo(const codec::MediaFrame& frame, int tile, codec::VideoPlanes& planes) {
    return decodeTilePicture(codecAdapter(tile), frame, planes);
}

void PlaybackRoad::InitPlaybackCamera() {
    _control.uiThread().assertCurrent();
    _playbackTable.clear();
}

void PlaybackRoad::SetPlaybackCamera(std::int16_t screenCamera, std::string_view name, std::string_view addr,
                                     std::int16_t port, std::string_view user, std::string_view passwd,
                                     std::int16_t siteCamera, std::string_view siteID,
                                     std::uint32_t siteData) {
    _control.uiThread().assertCurrent();
    const network::SessionTarget target{std::string(addr), static_cast<std::uint16_t>(port),
                                        std::string(user), std::string(passwd)};
    _playbackTable.add(screenCamera, siteCamera, name, siteID, target, siteData);
}

void PlaybackRoad::firePlaybackDisconnected(std::string_view name, std::string_view address,
                                            std::string_view siteId, std::uint32_t siteData, int reason,
                                            std::int32_t error) {
    if (_control.events() != nullptr)
        _control.events()->PlaybackDisconnected(name, address, siteId, siteData, reason, error);
}

void PlaybackRoad::ConnectPlayback() {
    _control.uiThread().assertCurrent();
    if (!_control.screen())
        return;
    const int sites = _playbackTable.getSiteCount();
    for (int i = 0; i < sites; ++i) {
        const auto target = _playbackTable.getTarget(i);
        // Port 0 names a storage of this machine by its path.
        const bool local = target.port() == 0;
        network::PlaybackClient* client =
            local ? _localPlaybackClient.get()
                  : static_cast<network::PlaybackClient*>(_remotePlaybackClient.get());
        // A recorder's site keeps the session the client still holds, as a live site does.
        if (!local && client != nullptr &&
            VelmoraCtrl::holdsSession(*_remotePlaybackClient, _playbackTable.getHandle(i))) {
            _playbackClient = client;
            continue;
        }
        const auto tiles = _playbackTable.getSiteScreenMask(i);
        _control.setTilesConnection(tiles, screen::CameraLayer::kConnecting);
        _control.repaint();
        int reason = vlmDisconnectUnknown;
        auto why = network::LocalOpenFailure::unknown;
        if (client == nullptr) {
            reason = local ? vlmDisconnectMediaReadFailed : vlmDisconnectChannelFull;
        } else {
            _playbackClient = client;
            if (local)
                postLocalOpenMarker();
            try {
                const int handle =
                    client->open(target.host(), target.port(), target.user(), target.password());
                if (handle == -1) {
                    reason = local ? vlmDisconnectMediaReadFailed : vlmDisconnectChannelFull;
                    // The operator is told which file and why, not only that nothing was read.
                    if (const auto* opener = dynamic_cast<const network::LocalPlaybackClient*>(client);
                        local && opener != nullptr)
                        why = opener->openFailure();
                } else {
                    _playbackTable.setHandle(i, handle);
                    if (local) {
                        _localOpenKept = _localOpensBegun;
                        dropOtherLocalSites(i, handle);
                    }
                }
            } catch (const network::SocketAddressException& e) {
                foundation::traceObject(&e);
                reason = vlmDisconnectNetworkUnreachable;
            }
        }
        if (reason != vlmDisconnectUnknown) {
            _control.setTilesConnection(tiles, screen::CameraLayer::kDisconnected);
            _control.repaint();
            firePlaybackDisconnected(_playbackTable.getSiteName(i), target.host(),
                                     _playbackTable.getSiteId(i), _playbackTable.getSiteData(i), reason,
                                     static_cast<std::int32_t>(why));
        }
    }
}

void PlaybackRoad::dropOtherLocalSites(int opened, std::int32_t handle) {
    for (int j = 0; j < _playbackTable.getSiteCount(); ++j) {
        if (j == opened || _playbackTable.getHandle(j) != handle || _playbackTable.getTarget(j).port() != 0)
            continue;
        _playbackTable.setHandle(j, -1);
        if (_control.screen()) {
            const auto tiles = _playbackTable.getSiteScreenMask(j);
            for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n) {
                if (tiles.isSet(static_cast<std::size_t>(n)))
                    _control.screen()->resetCamera(0xFF, n);
            }
            _control.repaint();
        }
        // Closed for the host's own request, as a close reports it.
        firePlaybackDisconnected(_playbackTable.getSiteName(j), _playbackTable.getTarget(j).host(),
                                 _playbackTable.getSiteId(j), _playbackTable.getSiteData(j),
                                 vlmDisconnectUserRequest);
    }
}

void PlaybackRoad::postLocalOpenMarker() {
    ++_localOpensBegun;
    if (_control.services())
        _control.services()->uiLoop().post(kLocalOpenStarts, static_cast<std::intptr_t>(_localOpensBegun), 0);
}

bool PlaybackRoad::isLocalHandle(std::int32_t handle) const {
    return _localPlaybackClient && handle == _localPlaybackClient->handle();
}

bool PlaybackRoad::fromReplacedLocalOpen(std::int32_t handle) const {
    return isLocalHandle(handle) && _localOpenHeard != _localOpenKept;
}

bool PlaybackRoad::endsEarlierLocalOpen(std::int32_t handle) const {
    // A failed open posts the end of the storage kept before it after its own marker: that
    // end is the kept open's and is handled as such.
    return isLocalHandle(handle) && _localOpenHeard < _localOpenKept;
}

bool PlaybackRoad::DisconnectPlaybackAll(bool waitable, std::uint32_t timeout) {
    _control.uiThread().assertCurrent();
    if (!_playbackClient)
        return false;
    // The handles whose disconnection notice is to come: those of the client in use. A site of
    // the other client keeps its session; every remote session that ends is reported, and a
    // local storage dropped by a later open that failed was reported by that open.
    const bool local = _playbackClient == _localPlaybackClient.get();
    std::vector<std::int32_t> closing;
    for (int i = 0; i < _playbackTable.getSiteCount(); ++i) {
        const std::int32_t handle = _playbackTable.getHandle(i);
        if (handle == -1 || (_playbackTable.getTarget(i).port() == 0) != local)
            continue;
        if (!local || _playbackClient->isOpen())
            closing.push_back(handle);
    }
    _playbackClient->close();
    if (!waitable)
        return true;
    // Closed means the client holds no session and its disconnection notices have reset the
    // tiles; the client may be stopped by a Cleanup run inside the wait.
    const auto closed = [this, &closing] {
        if (_playbackClient == nullptr)
            return true;
        if (_playbackClient->isOpen())
            return false;
        for (int i = 0; i < _playbackTable.getSiteCount(); ++i) {
            if (std::find(closing.begin(), closing.end(), _playbackTable.getHandle(i)) != closing.end())
                return false;
        }
        return true;
    };
    if (timeout != 0)
        return _control.pumpUntil(closed, timeout);
    // A time-out of 0 waits for nothing, not for ever: a client that never posts its end must
    // not hold the host. The notices already queued are handled; the answer says whether that
    // closed everything.
    bool met = false;
    _control.pumping([&] {
        while (!(met = closed()) && _control.services() &&
               _control.services()->uiLoop().pumpOne(std::chrono::milliseconds(0))) {
        }
    });
    return met;
}

void PlaybackRoad::RequestRecordingCalendar() {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (client)
        client->requestRecordingCalendar();
}

void PlaybackRoad::RequestEventCalendar() {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (client)
        client->requestEventCalendar();
}

void PlaybackRoad::RequestTextInCalendar() {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (client)
        client->requestTextInCalendar();
}

void PlaybackRoad::RequestRecordingTimeSlice(OleDate from, OleDate to) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (client)
        client->requestTimeTable(playbackIntervalOf(from, to), foundation::BitMask32(kAllPlaybackCameras));
}

void PlaybackRoad::RequestRecordingSectionList(OleDate from, OleDate to) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (client)
        client->requestSectionList(playbackIntervalOf(from, to), foundation::BitMask32(kAllPlaybackCameras));
}

void PlaybackRoad::Play(std::int32_t type, OleDate from, OleDate to, std::int32_t direction,
                        std::int32_t argument) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (!client)
        return;
    network::PlayRequest request;
    request.type = playRequestType(type);
    request.interval = playbackIntervalOf(from, to);
    request.channelMask = channelMask();
    request.direction = direction == vlmPlayDirectionForward ? network::PlayRequest::kForward
                                                             : network::PlayRequest::kBackward;
    request.argument = static_cast<std::uint32_t>(argument);
    request.option = kPlayRequestOption;
    requestOfHost(*client, [&](network::PlaybackStateMachine& machine) { machine.requestPlay(request); });
}

void PlaybackRoad::Pause() {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    // The machine asks its current state to stop under its own mutex.
    if (client)
        requestOfHost(*client, [](network::PlaybackStateMachine& machine) { machine.stop(); });
}

void PlaybackRoad::RequestEventList(OleDate from, OleDate to, std::uint32_t channelMask,
                                    std::uint32_t eventMask, std::uint32_t maxItemCount) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (!client)
        return;
    _eventListPending = true;
    network::EventListRequest request;
    request.interval = playbackIntervalOf(from, to);
    request.channelMask = foundation::BitMask32(channelMask);
    request.eventMask = eventMask & kKnownEventKinds;
    request.maxItemCount = maxItemCount;
    client->requestEventList(request);
}

void PlaybackRoad::RequestEventListContinue(std::uint32_t maxItemCount, bool forward) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (!client || _eventListPending)
        return;
    _eventListPending = true;
    client->requestEventListContinue(maxItemCount, forward);
}

void PlaybackRoad::RequestTextInList(OleDate from, OleDate to, bool caseSensitive, const Variant& strings,
                                     std::uint32_t maxItemCount) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (!client)
        return;
    _textInListPending = true;
    std::vector<std::string> texts;
    if (const SafeArray* array = strings.arrayPointer()) {
        for (const Variant& element : array->elements()) {
            const std::string* text = element.text();
            texts.emplace_back(text != nullptr ? foundation::cutUtf8Bytes(*text, kSearchTextBytes)
                                               : std::string_view());
        }
    }
    // The client's flag means "match case", the host's value as it stands.
    client->requestTextInList(playbackIntervalOf(from, to), texts, caseSensitive, maxItemCount);
}

void PlaybackRoad::RequestTextInListContinue(std::uint32_t maxItemCount, bool forward) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (!client || _textInListPending)
        return;
    _textInListPending = true;
    client->requestTextInListContinue(maxItemCount, forward);
}

void PlaybackRoad::JumpToEvent(ComEventInfo* event) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (!client || event == nullptr)
        return;
    showEventCameras(foundation::BitMask32(static_cast<std::uint32_t>(event->ChannelMask())),
                     client->handle());
    const auto mask = channelMask();
    client->setPlaybackInterval(fullPlaybackInterval());
    requestOfHost(*client, [&](network::PlaybackStateMachine& machine) {
        machine.requestJumpToEvent(event->mediaPosition(), mask);
    });
}

void PlaybackRoad::JumpToTextIn(ComTextInInfo* textIn) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (!client || textIn == nullptr)
        return;
    const foundation::BitMask32 mask(static_cast<std::uint32_t>(textIn->ChannelMask()));
    showEventCameras(mask, client->handle());
    client->setPlaybackInterval(fullPlaybackInterval());
    requestOfHost(*client, [&](network::PlaybackStateMachine& machine) {
        machine.requestJumpToMediaId(textIn->identifier(), textIn->mediaIdentifier(), mask);
    });
}

void PlaybackRoad::showEventCameras(foundation::BitMask32 mask, std::int32_t handle) {
    foundation::BitMask32 tiles;
    for (unsigned c = 0; c < 32; ++c) {
        if (!mask.isSet(c))
            continue;
        const auto shown = _playbackTable.getCameraScreenMask(handle, static_cast<int>(c));
        for (unsigned n = 0; n < 32; ++n) {
            if (shown.isSet(n))
                tiles.set(n);
        }
    }
    _control.showTiles(tiles);
}

foundation::BitMask32 PlaybackRoad::channelMask() const {
    foundation::BitMask32 mask;
    if (!_control.screen())
        return mask;
    const int count = std::min(_control.screen()->cameraCount(), 32);
    for (int n = 0; n < count; ++n) {
        if (!_control.screen()->tile(n).isVisible())
            continue;
        const std::int32_t c = _playbackTable.getSiteCamera(n);
        mask.set(c < 0 ? 31u : static_cast<unsigned>(c % 32));
    }
    return mask;
}

void PlaybackRoad::sendChannelMask() {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (!client || !_control.screen() || _playbackTable.getSiteCount() == 0)
        return;
    const std::int32_t handle = _playbackTable.getHandle(0);
    if (handle == -1)
        return;
    const auto tiles = _playbackTable.getHandleScreenMask(handle);
    foundation::BitMask32 mask;
    for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n) {
        if (!tiles.isSet(static_cast<std::size_t>(n)) || !_control.screen()->tile(n).isVisible())
            continue;
        const std::int32_t c = _playbackTable.getSiteCamera(n);
        if (c >= 0 && c <= 31)
            mask.set(static_cast<unsigned>(c));
    }
    // Nothing has played yet: the next play request carries the page's cameras.
    if (client->lastChannel() < 0)
        return;
    if (mask.isEmpty())
        client->machine().stop();
    else
        client->machine().changeChannels(mask);
}

Variant PlaybackRoad::GetLocalStorageInfo(std::string_view path) {
    std::vector<Ref<ComLocalStorageInfo>> list;
    if (!path.empty()) {
        const std::string pattern(path);
        for (const std::string& file : storageFilesMatching(pattern)) {
            try {
                storage::FileStorage container;
                localstorage::addFileStorageInfo(
                    list, container, static_cast<std::int64_t>(foundation::File::size(file.c_str())), file,
                    storageFileNameOf(file), vlmLocalStorageTypeFile);
            } catch (const foundation::Exception& e) {
                foundation::traceObject(&e);
            }
        }
        // The groups of the same folder: the pattern's extension becomes the group's.
        std::string groupPattern = pattern;
        groupPattern.erase(groupPattern.size() -
                           std::min(groupPattern.size(), localstorage::fileExtension(pattern).size()));
        groupPattern += "strgx";
        for (const std::string& file : storageFilesMatching(groupPattern)) {
            try {
                storage::StorageGroupFile group;
                localstorage::addStorageGroupInfo(file, group, storageFileNameOf(file), list);
            } catch (const foundation::Exception& e) {
                foundation::traceObject(&e);
            }
        }
    } else {
        std::vector<std::string> drives;
        storage::DiskStorage::findStorageDrives(drives);
        for (const std::string& drive : drives) {
            try {
                const auto size = static_cast<std::int64_t>(storage::DiskStorage::storageSize(drive));
                storage::DiskStorage disk(drive);
                localstorage::addFileStorageInfo(list, disk, size, drive, drive, vlmLocalStorageTypeDisk);
            } catch (const foundation::Exception& e) {
                foundation::traceObject(&e);
            }
        }
    }
    return localStorageArray(list);
}

void PlaybackRoad::RequestStorageList() {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (client)
        client->requestStorageList();
}

void PlaybackRoad::RequestStorageChange(std::string_view id) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* client = clientForRequests(*this);
    if (client)
        client->changeStorage(std::string(id));
}

}  // namespace velmora
