#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/DvrStatus.h"
#include "control/automation/ComObject.h"
#include "foundation/BitMask.h"
#include "foundation/DateTime.h"
#include "network/protocol/CommonRecords.h"
#include "network/protocol/playback/PlaybackRecords.h"

// The nine data objects that carry structured values across the face. Each stores plain values
// and converts them on the way out exactly as its host expects; texts are UTF-8, and texts that
// come from a recorder are repaired where they are stored. A host reads and writes them through
// ComObject's virtual functions and the inline getters; the rest is the library's own.
namespace velmora {

// Filled by the host for a drop of a site camera onto a tile.
class ComConnectionInfo final : public ComObject {
public:
    const identity::ClassIdentity& classInfo() const override { return identity::kConnectionInfo; }
    std::span<const Property> properties() const override;

    std::int16_t ScreenCamera() const { return _screenCamera; }
    void setScreenCamera(std::int16_t value) { _screenCamera = value; }
    const std::string& SiteName() const { return _siteName; }
    void setSiteName(std::string_view value);
    const std::string& NetworkAddress() const { return _networkAddress; }
    void setNetworkAddress(std::string_view value);
    std::int16_t NetworkPort() const { return _networkPort; }
    void setNetworkPort(std::int16_t value) { _networkPort = value; }
    const std::string& User() const { return _user; }
    void setUser(std::string_view value);
    const std::string& Password() const { return _password; }
    void setPassword(std::string_view value);
    std::int16_t SiteCamera() const { return _siteCamera; }
    void setSiteCamera(std::int16_t value) { _siteCamera = value; }
    const std::string& SiteID() const { return _siteId; }
    void setSiteID(std::string_view value);
    std::uint32_t SiteData() const { return _siteData; }
    void setSiteData(std::uint32_t value) { _siteData = value; }

private:
    Variant read(int dispid) const override;
    void write(int dispid, const Variant& value) override;

    std::int16_t _screenCamera = 0;
    std::string _siteName;
    std::string _networkAddress;
    std::int16_t _networkPort = 0;
    std::string _user;
    std::string _password;
    std::int16_t _siteCamera = 0;
    std::string _siteId;
    std::uint32_t _siteData = 0;
};

// One camera of a recorder: filled by the control for the camera list, or by the host for a drop.
class ComCameraInfo final : public ComObject {
public:
    const identity::ClassIdentity& classInfo() const override { return identity::kCameraInfo; }
    std::span<const Property> properties() const override;

    const std::string& Title() const { return _title; }
    void setTitle(std::string_view value);
    std::int32_t Status() const { return _status; }
    void setStatus(std::int32_t value) { _status = value; }
    std::int32_t CovertLevel() const { return _covertLevel; }
    void setCovertLevel(std::int32_t value) { _covertLevel = value; }
    bool PtzAvailable() const { return _ptzAvailable; }
    void setPtzAvailable(bool value) { _ptzAvailable = value; }
    bool VoiceAvailable() const { return _voiceAvailable; }
    void setVoiceAvailable(bool value) { _voiceAvailable = value; }

private:
    Variant read(int dispid) const override;
    void write(int dispid, const Variant& value) override;

    std::string _title;
    std::int32_t _status = 0;
    std::int32_t _covertLevel = 0;
    bool _ptzAvailable = false;
    bool _voiceAvailable = false;
};

// A site's last known status, created by the host and overwritten by the control.
class ComDvrStatus final : public ComObject {
public:
    const identity::ClassIdentity& classInfo() const override { return identity::kDvrStatus; }
    std::span<const Property> properties() const override;

    const DvrStatus& status() const { return _status; }
    void setStatus(const DvrStatus& status) { _status = status; }

    const std::string& Version() const { return _status.version; }
    // The dates read 0 while unset.
    OleDate RecordFrom() const;
    OleDate RecordTo() const;
    OleDate ArchiveFrom() const;
    OleDate ArchiveTo() const;
    std::int16_t CameraCount() const { return static_cast<std::int16_t>(_status.cameras.count); }
    std::uint32_t VideoLossInfo() const { return _status.cameras.mask.value(); }
    std::uint32_t MotionInfo() const { return _status.motion.mask.value(); }
    std::int16_t SensorCount() const { return static_cast<std::int16_t>(_status.sensors.count); }
    std::uint32_t SensorInfo() const { return _status.sensors.mask.value(); }
    std::int16_t TextInCount() const { return static_cast<std::int16_t>(_status.textIn.count); }
    std::uint32_t TextInInfo() const { return _status.textIn.mask.value(); }
    std::int16_t AlarmCount() const { return static_cast<std::int16_t>(_status.alarms.count); }
    std::uint32_t AlarmInfo() const { return _status.alarms.mask.value(); }

private:
    Variant read(int dispid) const override;

    DvrStatus _status;
};

// A recorder's system information, as the recorder sent it.
class ComRemoteSystemInfo final : public ComObject {
public:
    const identity::ClassIdentity& classInfo() const override { return identity::kRemoteSystemInfo; }
    std::span<const Property> properties() const override;

    void setInfo(const network::RemoteSystemInfo& info);

    // Recorder value 1 reads NTSC (0), 2 PAL (1), anything else MIXED (3).
    std::int32_t VideoSignalType() const;
    // "00:1A:9B:C0:FF:01": two upper-case digits a byte.
    std::string MacAddress() const;
    std::int16_t CameraCount() const { return static_cast<std::int8_t>(_info.cameraCount); }
    std::int16_t AudioCount() const { return static_cast<std::int8_t>(_info.audioCount); }
    std::int16_t SensorCount() const { return static_cast<std::int8_t>(_info.sensorCount); }
    std::int16_t AlarmCount() const { return static_cast<std::int8_t>(_info.alarmCount); }
    const std::string& Description() const { return _description; }

private:
    Variant read(int dispid) const override;

    network::RemoteSystemInfo _info;
    std::string _description;
};

// One recorded stretch of a recording calendar's day.
class ComTimeSlice final : public ComObject {
public:
    const identity::ClassIdentity& classInfo() const override { return identity::kTimeSlice; }
    std::span<const Property> properties() const override;

    std::int32_t SectionID() const { return _sectionId; }
    void setSectionID(std::int32_t value) { _sectionId = value; }
    OleDate From() const { return _from; }
    void setFrom(OleDate value) { _from = value; }
    OleDate To() const { return _to; }
    void setTo(OleDate value) { _to = value; }
    std::int32_t ChannelMask() const { return _channelMask; }
    void setChannelMask(std::int32_t value) { _channelMask = value; }

private:
    Variant read(int dispid) const override;

    std::int32_t _sectionId = 0;
    OleDate _from = 0;
    OleDate _to = 0;
    std::int32_t _channelMask = 0;
};

// One event of an event list; it keeps the media position the recorder sent with it, so the
// host can jump back to the event.
class ComEventInfo final : public ComObject {
public:
    const identity::ClassIdentity& classInfo() const override { return identity::kEventInfo; }
    std::span<const Property> properties() const override;

    // The event-type bits 1, 2, 4, 8, 16 and 32 pass; any other stored type reads 0.
    std::int32_t Type() const;
    void setType(std::uint8_t value) { _type = value; }
    // 0 for a time without an Automation date (never stored by the control).
    OleDate Time() const;
    void setTime(const foundation::DateTime& value) { _time = value; }
    std::int32_t ID() const { return _id; }
    void setID(std::uint8_t value) { _id = value; }
    std::int32_t ChannelMask() const { return static_cast<std::int32_t>(_channelMask.value()); }
    void setChannelMask(foundation::BitMask32 value) { _channelMask = value; }

    const network::MediaPosition& mediaPosition() const { return _mediaPosition; }
    void setMediaPosition(const network::MediaPosition& value) { _mediaPosition = value; }

private:
    Variant read(int dispid) const override;

    std::uint8_t _type = 0;
    foundation::DateTime _time;
    std::uint8_t _id = 0;
    foundation::BitMask32 _channelMask;
    network::MediaPosition _mediaPosition;
};

// One text-in item of a text-in list, with the identifiers to jump back to it.
class ComTextInInfo final : public ComObject {
public:
    static constexpr std::size_t kMaxTextUnits = 63;

    const identity::ClassIdentity& classInfo() const override { return identity::kTextInInfo; }
    std::span<const Property> properties() const override;

    std::int32_t ChannelMask() const { return static_cast<std::int32_t>(_channelMask.value()); }
    void setChannelMask(foundation::BitMask32 value) { _channelMask = value; }
    OleDate Time() const;
    void setTime(const foundation::DateTime& value) { _time = value; }
    // At most 63 UTF-16 units of the received text, never half a character. Each call builds
    // its own text, so any thread may read it.
    std::string Text() const;
    void setText(std::string_view received);

    std::uint32_t identifier() const { return _identifier; }
    void setIdentifier(std::uint32_t value) { _identifier = value; }
    std::uint64_t mediaIdentifier() const { return _mediaIdentifier; }
    void setMediaIdentifier(std::uint64_t value) { _mediaIdentifier = value; }

private:
    Variant read(int dispid) const override;

    foundation::BitMask32 _channelMask;
    foundation::DateTime _time;
    std::string _text;
    std::uint32_t _identifier = 0;
    std::uint64_t _mediaIdentifier = 0;
};

// One local storage (a disk or a container file) found under a path.
class ComLocalStorageInfo final : public ComObject {
public:
    const identity::ClassIdentity& classInfo() const override { return identity::kLocalStorageInfo; }
    std::span<const Property> properties() const override;

    const std::string& Path() const { return _path; }
    void setPath(std::string_view value) { _path = value; }
    std::int32_t Type() const { return _type; }
    void setType(std::int32_t value) { _type = value; }
    const std::string& Description() const { return _description; }
    void setDescription(std::string_view value);
    OleDate From() const;
    void setFrom(const foundation::DateTime& value) { _from = value; }
    OleDate To() const;
    void setTo(const foundation::DateTime& value) { _to = value; }
    std::int64_t Size() const { return _size; }
    void setSize(std::int64_t value) { _size = value; }
    const std::string& Name() const { return _name; }
    void setName(std::string_view value);

private:
    Variant read(int dispid) const override;

    std::string _path;
    std::int32_t _type = 0;
    std::string _description;
    foundation::DateTime _from;
    foundation::DateTime _to;
    std::int64_t _size = 0;
    std::string _name;
};

// One storage of a recorder's storage list.
class ComRemoteStorageInfo final : public ComObject {
public:
    const identity::ClassIdentity& classInfo() const override { return identity::kRemoteStorageInfo; }
    std::span<const Property> properties() const override;

    const std::string& ID() const { return _id; }
    void setID(std::string_view value);
    // 0, 1 and 2 pass; anything else reads 3 (unknown).
    std::int32_t StorageType() const;
    void setStorageType(std::int32_t value) { _storageType = value; }

private:
    Variant read(int dispid) const override;

    std::string _id;
    std::int32_t _storageType = 0;
};

// A new data object by ProgID, version-independent ProgID or CLSID text (braces, either case);
// null for a name of no class. The library's; a host calls VelmoraCreateObject.
Ref<ComObject> createObject(std::string_view progIdOrClsid);

}  // namespace velmora
