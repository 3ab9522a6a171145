/*
 * Carries one recorder's fields along two separate routes. load takes them from a database row by
 * column number, while write and read move them through a byte buffer in one fixed order without
 * names or tags, so the order of the calls is itself the format. The row brings the password and
 * leaves the in-memory camera values alone; the buffer carries those values and an empty password.
 * A field added to one route must be placed at the same position on its other side, and size must
 * follow write.
 */
#include "app/Site.h"

#include "app/RecordFormat.h"
#include "foundation/Exception.h"
#include "foundation/RowSet.h"

namespace app {

Site::Site() : Site(foundation::UniqueID()) {}

// The ForLoad constructor ends here too, so a site about to be loaded starts with the names CAM1
// to CAM16 until load or read replaces all sixteen.
Site::Site(const foundation::UniqueID& id) : _id(id) {
    for (int i = 0; i < kCameras; ++i) {
        _cameraNames[static_cast<std::size_t>(i)] = "CAM" + std::to_string(i + 1);
    }
}

// The identifier counts as well, so two sites with equal settings but separate random identifiers
// are unequal.
bool Site::operator==(const Site& other) const {
    return _id == other._id && _name == other._name && _address == other._address &&
           _description == other._description && _mac == other._mac && _livePort == other._livePort &&
           _playbackPort == other._playbackPort && _setupPort == other._setupPort && _user == other._user &&
           _password == other._password && _autoLogin == other._autoLogin && _layout == other._layout &&
           _cameraCount == other._cameraCount && _audioCount == other._audioCount &&
           _sensorCount == other._sensorCount && _alarmCount == other._alarmCount &&
           _cameraNames == other._cameraNames && _version == other._version &&
           _cameraMask == other._cameraMask && _cameraStatus == other._cameraStatus &&
           _covertLevel == other._covertLevel && _ptzAvailable == other._ptzAvailable &&
           _voiceAvailable == other._voiceAvailable;
}

void Site::setPorts(int live, int playback, int setup) {
    _livePort = live;
    _playbackPort = playback;
    _setupPort = setup;
}

// Clears the envelope along with the old account, so a caller that wants to keep one must call
// setUnreadableEnvelope afterwards, as SiteContainer::afterLoad does.
void Site::setAccount(const char* user, const char* password, bool autoLogin) {
    _autoLogin = autoLogin;
    _unreadableEnvelope.clear();
    _user = user != nullptr ? user : "";
    _password = password != nullptr ? password : "";
}

void Site::setCounts(int cameras, int audios, int sensors, int alarms) {
    _cameraCount = cameras;
    _audioCount = audios;
    _sensorCount = sensors;
    _alarmCount = alarms;
}

// Runs before the accessors cast the index to an unsigned type, where -1 would turn into a huge
// position. 15 passes and 16 throws.
void Site::checkCameraIndex(int index) {
    if (index < 0 || index >= kCameras) {
        throw foundation::Exception("Exception", index, "camera index outside 0 to 15");
    }
}

const std::string& Site::getCameraName(int index) const {
    checkCameraIndex(index);
    return _cameraNames[static_cast<std::size_t>(index)];
}

void Site::setCameraName(int index, std::string_view name) {
    checkCameraIndex(index);
    _cameraNames[static_cast<std::size_t>(index)] = name;
}

// The numbers are positions in the list made by siteColumns in SiteContainer.cpp; moving a column
// there without moving it here would put values into the wrong fields. The password may still be a
// sealed envelope when this ends.
void Site::load(const foundation::RowSet& row) {
    _id = foundation::UniqueID(row.getText(0));
    _name = row.getText(1);
    _address = row.getText(2);
    _description = row.getText(3);
    _mac = row.getText(4);
    _livePort = row.getInt(5);
    _playbackPort = row.getInt(6);
    _setupPort = row.getInt(7);
    _user = row.getText(8);
    _password = row.getText(9);
    _autoLogin = row.getInt(10) != 0;
    _layout = row.getInt(11);
    _cameraCount = row.getInt(12);
    _audioCount = row.getInt(13);
    _sensorCount = row.getInt(14);
    _alarmCount = row.getInt(15);
    for (int i = 0; i < kCameras; ++i) {
        // Camera 1 (i = 0) comes from column 16 and camera 16 (i = 15) from column 31.
        _cameraNames[static_cast<std::size_t>(i)] = row.getText(16 + i);
    }
}

// The password is left out because write sends an empty text for it. A new default site has only
// its camera names, nine of 4 bytes and seven of 5, so it takes 279 + 71 = 350 bytes.
std::size_t Site::size() const {
    std::size_t texts = _name.size() + _address.size() + _description.size() + _mac.size() + _user.size();
    for (const std::string& name : _cameraNames) {
        texts += name.size();
    }
    return kFixedSerialSize + texts;
}

void Site::write(foundation::Buffer& buffer) const {
    writeSerialId(buffer, _id);
    writeSerialText(buffer, _name);
    writeSerialText(buffer, _address);
    writeSerialText(buffer, _description);
    writeSerialText(buffer, _mac);
    buffer.writeInt32(_livePort);
    buffer.writeInt32(_playbackPort);
    buffer.writeInt32(_setupPort);
    writeSerialText(buffer, _user);
    writeSerialText(buffer, "");  // the password never leaves the process
    buffer.writeInt8(_autoLogin ? 1 : 0);
    buffer.writeInt32(_layout);
    buffer.writeInt32(_cameraCount);
    buffer.writeInt32(_audioCount);
    buffer.writeInt32(_sensorCount);
    buffer.writeInt32(_alarmCount);
    buffer.writeUInt32(_cameraMask.value());
    // All sixteen cameras are written whatever the camera count says, which keeps the fixed part
    // of the size constant.
    for (std::size_t i = 0; i < kCameras; ++i) {
        writeSerialText(buffer, _cameraNames[i]);
        buffer.writeInt32(_cameraStatus[i]);
        buffer.writeInt32(_covertLevel[i]);
        buffer.writeInt8(_ptzAvailable[i] ? 1 : 0);
        buffer.writeInt8(_voiceAvailable[i] ? 1 : 0);
    }
}

void Site::read(foundation::Buffer& buffer) {
    _id = readSerialId(buffer);
    _name = readSerialText(buffer);
    _address = readSerialText(buffer);
    _description = readSerialText(buffer);
    _mac = readSerialText(buffer);
    _livePort = buffer.readInt32();
    _playbackPort = buffer.readInt32();
    _setupPort = buffer.readInt32();
    _user = readSerialText(buffer);
    readSerialText(buffer);  // a password another writer put here is not taken
    // Without this, reading over a site in use would pair the new address and user with the old
    // password.
    _password.clear();
    _autoLogin = buffer.readInt8() != 0;
    _layout = buffer.readInt32();
    _cameraCount = buffer.readInt32();
    _audioCount = buffer.readInt32();
    _sensorCount = buffer.readInt32();
    _alarmCount = buffer.readInt32();
    // The mask was written unsigned and comes back through a signed read; the cast restores the
    // bits, so 0x80000000, read as a negative number, is again 0x80000000.
    _cameraMask.setValue(static_cast<std::uint32_t>(buffer.readInt32()));
    for (std::size_t i = 0; i < kCameras; ++i) {
        _cameraNames[i] = readSerialText(buffer);
        _cameraStatus[i] = buffer.readInt32();
        _covertLevel[i] = buffer.readInt32();
        _ptzAvailable[i] = buffer.readInt8() != 0;
        _voiceAvailable[i] = buffer.readInt8() != 0;
    }
}

}  // namespace app
