// The playback clients' notices on the UI thread: the session up and down, the recorder's
// information, calendars and lists as the host's arrays, text-in frames, storages, pauses and
// the end of a backup.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/BackupAgent.h"
#include "control/CameraFrameState.h"
#include "control/ControlMappings.h"
#include "control/DataObjects.h"
#include "control/DvrStatus.h"
#include "control/PlaybackBackupClient.h"
#include "control/PlaybackRoad.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "control/automation/Variant.h"
#include "foundation/Date.h"
#include "foundation/Trace.h"
#include "foundation/Utf8.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "network/protocol/playback/PlaybackStopCodes.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "screen/Screen.h"

namespace velmora {

namespace {

// The tiles' titles back to their numbers.
constexpr int kTitleReset = 0x40;
// A text-in text for the host: what fits 63 UTF-16 units and the terminator of the field.
constexpr std::size_t kTextInUnits = 63;

// A date that has no Automation form reads 0.
OleDate playbackAutomationDate(const foundation::DateTime& value) {
    return toOleDate(value).value_or(0.0);
}

Variant playbackObjectArray(std::vector<Variant> elements) {
    return Variant::array(makeRef<SafeArray>(VarType::Object, std::move(elements)));
}

Variant playbackDateArray(const std::set<foundation::Date>& dates) {
    std::vector<Variant> elements;
    elements.reserve(dates.size());
    for (const foundation::Date& date : dates)
        elements.push_back(Variant::date(playbackAutomationDate(
            foundation::DateTime(date.getYear(), date.getMonth(), date.getDay(), 0, 0, 0))));
    return Variant::array(makeRef<SafeArray>(VarType::Date, std::move(elements)));
}

std::string playbackFixedText(const char* field, std::size_t length) {
    std::size_t used = 0;
    while (used < length && field[used] != '\0')
        ++used;
    return std::string(field, used);
}

}  // namespace

PlaybackRoad::PlaybackSite PlaybackRoad::playbackSite(std::int32_t handle) const {
    return PlaybackSite{_playbackTable.getSiteNameByHandle(handle),
                        _playbackTable.getTargetByHandle(handle).host(),
                        _playbackTable.getSiteIdByHandle(handle), _playbackTable.getSiteDataByHandle(handle)};
}

void PlaybackRoad::routePlaybackNotices() {
    using namespace network;
    const auto handleOf = [](const platform::UiMessage& m) { return static_cast<std::int32_t>(m.wParam); };
    _control.route(kLocalOpenStarts, [this](platform::UiMessage& m) {
        _localOpenHeard = static_cast<std::uint32_t>(m.wParam);
    });
    _control.route(kPlaybackConnected,
                   [this, handleOf](platform::UiMessage& m) { onPlaybackConnected(handleOf(m)); });
    _control.route(kPlaybackDisconnected, [this, handleOf](platform::UiMessage& m) {
        onPlaybackDisconnected(handleOf(m), static_cast<int>(m.lParam));
    });
    _control.route(kPlaybackSystemInfo, [this, handleOf](platform::UiMessage& m) {
        if (const auto* info = m.payloadAs<RemoteSystemInfo>())
            onPlaybackSystemInfo(handleOf(m), *info);
    });
    const auto calendar = [this, handleOf](auto fire) {
        return [this, handleOf, fire](platform::UiMessage& m) {
            const auto* dates = m.payloadAs<std::set<foundation::Date>>();
            if (dates == nullptr || _control.events() == nullptr)
                return;
            const PlaybackSite site = playbackSite(handleOf(m));
            fire(*_control.events(), site, playbackDateArray(*dates));
        };
    };
    _control.route(kPlaybackRecordingCalendar,
                   calendar([](IVelmoraEvents& e, const PlaybackSite& s, const Variant& dates) {
                       e.PlaybackRecordingCalendarReceived(s.name, s.address, s.id, dates);
                   }));
    _control.route(kPlaybackEventCalendar,
                   calendar([](IVelmoraEvents& e, const PlaybackSite& s, const Variant& dates) {
                       e.PlaybackEventCalendarReceived(s.name, s.address, s.id, dates);
                   }));
    _control.route(kPlaybackTextInCalendar,
                   calendar([](IVelmoraEvents& e, const PlaybackSite& s, const Variant& dates) {
                       e.PlaybackTextInCalendarReceived(s.name, s.address, s.id, dates);
                   }));
    _control.route(kPlaybackTimeTable, [this, handleOf](platform::UiMessage& m) {
        const auto* slices = m.payloadAs<std::vector<TimeSlice>>();
        if (slices == nullptr || _control.events() == nullptr)
            return;
        std::vector<Variant> elements;
        elements.reserve(slices->size());
        for (const TimeSlice& slice : *slices) {
            auto object = makeRef<ComTimeSlice>();
            object->setSectionID(static_cast<std::int32_t>(slice.sectionId));
            object->setFrom(playbackAutomationDate(slice.interval.from()));
            object->setTo(playbackAutomationDate(slice.interval.to()));
            object->setChannelMask(static_cast<std::int32_t>(slice.channelMask.value()));
            elements.push_back(Variant::object(Ref<RefCounted>(object.get())));
        }
        const PlaybackSite site = playbackSite(handleOf(m));
        _control.events()->PlaybackRecordingTimeSliceReceived(site.name, site.address, site.id,
                                                              playbackObjectArray(std::move(elements)));
    });
    _control.route(kPlaybackSectionList, [this, handleOf](platform::UiMessage& m) {
        const auto* notice = m.payloadAs<RecordingSectionListNotice>();
        if (notice == nullptr || _control.events() == nullptr)
            return;
        std::vector<Variant> elements;
        elements.reserve(notice->sectionIds.size());
        for (const std::int32_t id : notice->sectionIds)
            elements.push_back(Variant::i4(id));
        const PlaybackSite site = playbackSite(handleOf(m));
        _control.events()->PlaybackRecordingSectionListReceived(
            site.name, site.address, site.id, playbackAutomationDate(notice->range.from()),
            playbackAutomationDate(notice->range.to()),
            Variant::array(makeRef<SafeArray>(VarType::I4, std::move(elements))));
    });
    _control.route(kPlaybackEventList, [this, handleOf](platform::UiMessage& m) {
        const auto* list = m.payloadAs<EventList>();
        if (list == nullptr)
            return;
        _eventListPending = false;
        if (_control.events() == nullptr)
            return;
        std::vector<Variant> elements;
        elements.reserve(list->items.size());
        for (const EventListItem& item : list->items) {
            auto object = makeRef<ComEventInfo>();
            object->setType(item.type);
            object->setTime(item.time);
            object->setID(item.id);
            object->setChannelMask(item.channelMask);
            object->setMediaPosition(item.position);
            elements.push_back(Variant::object(Ref<RefCounted>(object.get())));
        }
        const PlaybackSite site = playbackSite(handleOf(m));
        _control.events()->PlaybackEventListReceived(site.name, site.address, site.id, list->hasPrevious,
                                                     list->hasNext, playbackObjectArray(std::move(elements)));
    });
    _control.route(kPlaybackTextInList, [this, handleOf](platform::UiMessage& m) {
        const auto* list = m.payloadAs<TextInList>();
        if (list == nullptr)
            return;
        _textInListPending = false;
        if (_control.events() == nullptr)
            return;
        std::vector<Variant> elements;
        elements.reserve(list->items.size());
        for (const TextInListItem& item : list->items) {
            auto object = makeRef<ComTextInInfo>();
            object->setChannelMask(item.channelMask);
            object->setTime(item.time);
            object->setText(playbackFixedText(item.text.data(), item.text.size()));
            object->setIdentifier(item.source);
            object->setMediaIdentifier(item.mediaId);
            elements.push_back(Variant::object(Ref<RefCounted>(object.get())));
        }
        const PlaybackSite site = playbackSite(handleOf(m));
        _control.events()->PlaybackTextInListReceived(site.name, site.address, site.id, list->hasPrevious,
                                                      list->hasNext,
                                                      playbackObjectArray(std::move(elements)));
    });
    _control.route(kPlaybackTextInReceived, [this, handleOf](platform::UiMessage& m) {
        if (const auto* frame = m.payloadAs<codec::TextInFrame>())
            onTextInReceived(handleOf(m), *frame);
    });
    _control.route(kPlaybackStorageList, [this, handleOf](platform::UiMessage& m) {
        const auto* list = m.payloadAs<RemoteStorageList>();
        if (list == nullptr || _control.events() == nullptr)
            return;
        std::vector<Variant> elements;
        elements.reserve(list->items.size());
        for (const RemoteStorageItem& item : list->items) {
            auto object = makeRef<ComRemoteStorageInfo>();
            object->setID(item.storageId);
            object->setStorageType(static_cast<std::int32_t>(item.storageType));
            elements.push_back(Variant::object(Ref<RefCounted>(object.get())));
        }
        const PlaybackSite site = playbackSite(handleOf(m));
        _control.events()->PlaybackStorageListReceived(site.name, site.address, site.id,
                                                       playbackObjectArray(std::move(elements)));
    });
    _control.route(kPlaybackStorageChanged, [this](platform::UiMessage&) {
        if (_control.screen())
            _control.screen()->resetCameras(kTitleReset);
        _control.repaint();
        if (_control.events() != nullptr)
            _control.events()->PlaybackStorageChanged();
    });
    _control.route(kPlaybackPlayStopped, [this, handleOf](platform::UiMessage& m) {
        // The end of a step, jump, play or pause that the host replaced by a later request since
        // the notice was given: the host waits for the end of that one, which comes by itself.
        if (const auto* number = m.payloadAs<std::uint32_t>();
            number && answersReplacedRequest(handleOf(m), *number))
            return;
        const int code = static_cast<int>(m.lParam);
        // The client reports a request played to its end with a code of its own, which the
        // host knows as the end of the request.
        const std::int32_t reason = code == network::kStopEndOfRequest ? vlmPlayStopReasonEndOfRequest
                                                                       : mapping::mapPlayStopReason(code);
        if (_control.events() != nullptr) {
            const PlaybackSite site = playbackSite(handleOf(m));
            _control.events()->PlaybackPaused(site.name, site.address, site.id, reason);
        }
    });
}

void PlaybackRoad::onPlaybackConnected(std::int32_t handle) {
    // The storage it announces was replaced by a later open, which announces its own.
    if (fromReplacedLocalOpen(handle))
        return;
    if (isLocalHandle(handle))
        _localSiteHeard = playbackSite(handle);
    const auto tiles = _playbackTable.getHandleScreenMask(handle);
    if (_control.screen()) {
        for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n) {
            if (tiles.isSet(static_cast<std::size_t>(n))) {
                _control.screen()->setConnectionState(screen::CameraLayer::kConnected, n);
                if (auto* state = frameState(n))
                    state->reset();
            }
            _control.screen()->setCameraStatus(2, n);
        }
        _control.repaint();
    }
    if (_control.events() != nullptr) {
        const PlaybackSite site = playbackSite(handle);
        _control.events()->PlaybackConnected(site.name, site.address, site.id, site.data,
                                             _playbackTable.getSiteCameraMask(handle).value());
    }
}

void PlaybackRoad::onPlaybackDisconnected(std::int32_t handle, int code) {
    // The local storage closed was opened again, or another in its place, before this end was
    // handled: the tiles and the table are the open storage's now.
    if (endsEarlierLocalOpen(handle)) {
        onEarlierLocalOpenEnded(code);
        return;
    }
    if (isLocalHandle(handle))
        _localSiteHeard.reset();
    // No site holds the handle any more (every site has an identifier text): the session was
    // replaced by a new one before its end was handled, or the host forgot its sites. Its end
    // concerns nothing shown; resetting the tiles would take the new session's tiles with it.
    if (_playbackTable.getSiteIdByHandle(handle).empty())
        return;
    // A backup through the remote session: with its recorder gone no stop notice ends it.
    if (!isLocalHandle(handle) && _control.backup().runsThrough(_remotePlaybackClient.get()))
        _control.backup().endNow(mapping::mapBackupResult(BackupAgent::kNoData));
    if (_control.screen()) {
        for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n)
            _control.screen()->resetCamera(0xFF, n);
        _control.repaint();
    }
    // Read before the handle leaves the table; playback never connects again by itself.
    const PlaybackSite site = playbackSite(handle);
    firePlaybackDisconnected(site.name, site.address, site.id, site.data,
                             mapping::mapDisconnectionReason(code));
    _playbackTable.removeHandle(handle);
}

void PlaybackRoad::onEarlierLocalOpenEnded(int code) {
    // The host hears the end of the site it heard connect while that site is still its own,
    // opened again; of a site it forgot, or that a later open dropped and reported, nothing.
    const auto heard = std::exchange(_localSiteHeard, std::nullopt);
    if (heard && *heard == playbackSite(_localPlaybackClient->handle()))
        firePlaybackDisconnected(heard->name, heard->address, heard->id, heard->data,
                                 mapping::mapDisconnectionReason(code));
}

void PlaybackRoad::onPlaybackSystemInfo(std::int32_t handle, const network::RemoteSystemInfo& info) {
    // A replaced storage's camera count would take cameras from the tiles of the open one.
    if (fromReplacedLocalOpen(handle))
        return;
    foundation::BitMask<8> shown;
    for (int k = 0; k < info.cameraCount; ++k) {
        const auto tiles = _playbackTable.getCameraScreenMask(handle, k);
        for (std::size_t n = 0; n < static_cast<std::size_t>(kCameraSlots); ++n) {
            if (tiles.isSet(n))
                shown.set(n);
        }
    }
    if (_control.screen()) {
        // Tiles asking for cameras the recorder lacks show the disconnected icon.
        for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n) {
            if (shown.isSet(static_cast<std::size_t>(n)))
                continue;
            _playbackTable.clearCameraHandle(n);
            const foundation::MutexLock lock(_control.screenMutex());
            _control.screen()->setConnectionState(screen::CameraLayer::kDisconnected, n);
        }
        _control.repaint();
    }
    auto object = makeRef<ComRemoteSystemInfo>();
    object->setInfo(info);
    if (_control.events() != nullptr) {
        const PlaybackSite site = playbackSite(handle);
        _control.events()->PlaybackSystemInfoReceived(site.name, site.address, site.id, object.get());
    }
}

void PlaybackRoad::onTextInReceived(std::int32_t handle, const codec::TextInFrame& frame) {
    if (!_control.Connecting(_control.Camera()) && !_control.Connected(_control.Camera()))
        return;
    const std::int32_t k = _playbackTable.getSiteCamera(_control.Camera());
    if (k < 0 || !frame.channelMask().isSet(static_cast<unsigned>(k % 32)))
        return;
    // Never half a character, and the field's terminator always fits.
    const std::string text(foundation::cutUtf16Units(foundation::repairUtf8(frame.text()), kTextInUnits));
    const std::uint32_t flags = frame.thirdMask().value();
    if (_control.events() != nullptr) {
        const PlaybackSite site = playbackSite(handle);
        _control.events()->PlaybackTextInReceived(site.name, site.address, site.id, text, (flags & 1U) != 0,
                                                  (flags & 2U) != 0);
    }
}

}  // namespace velmora
