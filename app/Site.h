#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/AbstractDatabaseRecord.h"
#include "foundation/BitMask.h"
#include "foundation/Serializable.h"
#include "foundation/UniqueID.h"

namespace app {

// One recorder the operator entered: where it is reached, the login, its channel counts and
// camera names (all stored in table "sites"), plus values the main window keeps in memory only:
// the camera mask, per-camera status, covert level, PTZ and voice flags (serialised for drag
// and drop, never stored) and the recorder's version text (neither).
//
// Texts are UTF-8 bytes kept as they are; bytes of another encoding stay bytes.
//
// The serialised form never carries the password: write puts an empty string in its place and
// read discards what it finds there, so a drag block holds no login secret. The form is
// little-endian in every use: 279 bytes plus the text lengths.
class Site : public AbstractDatabaseRecord, public foundation::ISerializable {
public:
    static constexpr int kCameras = 16;
    static constexpr std::size_t kFixedSerialSize = 279;

    // Every field at its default, with a new random identifier.
    Site();
    explicit Site(const foundation::UniqueID& id);
    explicit Site(ForLoad) : Site(foundation::UniqueID::zero()) {}
    Site(const Site&) = default;
    Site& operator=(const Site&) = default;
    // Every field, the version and the in-memory values included.
    bool operator==(const Site& other) const;

    const foundation::UniqueID& getId() const { return _id; }
    const std::string& getName() const { return _name; }
    void setName(std::string_view name) { _name = name; }
    const std::string& getAddress() const { return _address; }
    void setAddress(std::string_view address) { _address = address; }
    const std::string& getDescription() const { return _description; }
    void setDescription(std::string_view description) { _description = description; }
    const std::string& getMac() const { return _mac; }
    void setMac(std::string_view mac) { _mac = mac; }
    int getLivePort() const { return _livePort; }
    int getPlaybackPort() const { return _playbackPort; }
    int getSetupPort() const { return _setupPort; }
    void setPorts(int live, int playback, int setup);
    const std::string& getUser() const { return _user; }
    const std::string& getPassword() const { return _password; }
    bool isAutoLogin() const { return _autoLogin; }
    // A null user or password is stored as empty text. Forgets an unreadable stored password.
    void setAccount(const char* user, const char* password, bool autoLogin);
    // The stored password could not be opened (sealed with another key): the site holds an
    // empty one, and keeps the stored envelope so that writing the site back loses nothing.
    bool isPasswordUnreadable() const { return !_unreadableEnvelope.empty(); }
    const std::string& unreadableEnvelope() const { return _unreadableEnvelope; }
    void setUnreadableEnvelope(std::string_view envelope) { _unreadableEnvelope = envelope; }
    int getLayout() const { return _layout; }
    void setLayout(int layout) { _layout = layout; }
    int getCameraCount() const { return _cameraCount; }
    int getAudioCount() const { return _audioCount; }
    int getSensorCount() const { return _sensorCount; }
    int getAlarmCount() const { return _alarmCount; }
    void setCounts(int cameras, int audios, int sensors, int alarms);
    // index 0 to 15 for cameras 1 to 16; another index throws foundation::Exception.
    const std::string& getCameraName(int index) const;
    void setCameraName(int index, std::string_view name);
    const std::string& getVersion() const { return _version; }
    void setVersion(std::string_view version) { _version = version; }

    foundation::BitMask32 _cameraMask;
    std::array<std::int32_t, kCameras> _cameraStatus{};
    std::array<std::int32_t, kCameras> _covertLevel{};
    std::array<bool, kCameras> _ptzAvailable{};
    std::array<bool, kCameras> _voiceAvailable{};

    // Columns 0 to 31 of "sites"; the password column is taken as it stands (the container
    // opens its envelope). The in-memory values keep theirs.
    void load(const foundation::RowSet& row) override;

    std::size_t size() const override;
    void readAt(const foundation::Buffer&, std::size_t) override {}
    // Throws BufferBoundsException or RecordFormatException for a form that does not hold
    // together; the site is then partly overwritten, so readers decode into a new one.
    void read(foundation::Buffer& buffer) override;
    void writeAt(foundation::Buffer&, std::size_t) const override {}
    void write(foundation::Buffer& buffer) const override;

private:
    static void checkCameraIndex(int index);

    foundation::UniqueID _id;
    std::string _name;
    std::string _address;
    std::string _description;
    std::string _mac;
    std::int32_t _livePort = 0;
    std::int32_t _playbackPort = 0;
    std::int32_t _setupPort = 0;
    std::string _user;
    std::string _password;
    bool _autoLogin = false;
    std::int32_t _layout = 0;
    std::int32_t _cameraCount = 16;
    std::int32_t _audioCount = 16;
    std::int32_t _sensorCount = 16;
    std::int32_t _alarmCount = 16;
    std::array<std::string, kCameras> _cameraNames;
    std::string _version;
    std::string _unreadableEnvelope;
};

}  // namespace app
