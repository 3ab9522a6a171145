/*
 * Exposes the control's data records as COM-style objects whose properties are reached by number.
 * Each class publishes a table of dispids, names and types through properties(), and its read(),
 * and write() where there is one, switch on those same dispids, so a table and its switches must
 * change together. Incoming text is cut at the first NUL on its way in, and dates held as DateTime
 * are converted to OLE dates when they are read. createObject at the end makes an empty object of
 * a class from its ProgID or CLSID.
 */
#include "control/DataObjects.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>

#include "foundation/Utf8.h"

namespace velmora {

namespace {

using Property = ComObject::Property;

// A BSTR read as a C string ends at its first NUL.
std::string untilNul(std::string_view text) {
    // Without a NUL, find gives npos and substr keeps the whole text; "ab", a NUL and "cd" give
    // "ab".
    return std::string(text.substr(0, text.find('\0')));
}

// toOleDate answers nothing for a value it cannot convert. Such a date reads as 0.0, which as an
// OLE date is midnight on 30 December 1899, so scripts see a date and not an error.
OleDate dateOrZero(const foundation::DateTime& value) {
    return toOleDate(value).value_or(0.0);
}

// Answers a reference into value, so it must not outlive that variant. A variant without text
// gives the empty string.
const std::string& textOf(const Variant& value) {
    // Static, because a reference to a local string would dangle once the function returns.
    static const std::string empty;
    const std::string* text = value.text();
    return text != nullptr ? *text : empty;
}

}  // namespace

// --- ComConnectionInfo

std::span<const Property> ComConnectionInfo::properties() const {
    // The last field is false for classes that have a write() and true for those that only read.
    // The table is static because the span returned points into it after the call has ended.
    static constexpr Property kProperties[] = {
        {1, "ScreenCamera", VarType::I2, false},    {2, "SiteName", VarType::Str, false},
        {3, "NetworkAddress", VarType::Str, false}, {4, "NetworkPort", VarType::I2, false},
        {5, "User", VarType::Str, false},           {6, "Password", VarType::Str, false},
        {7, "SiteCamera", VarType::I2, false},      {8, "SiteID", VarType::Str, false},
        {9, "SiteData", VarType::UI4, false},
    };
    return kProperties;
}

// The property setter and write() share this path, so text is cut at its NUL whichever way it
// arrives. The other text setters of this class work alike.
void ComConnectionInfo::setSiteName(std::string_view value) {
    _siteName = untilNul(value);
}
void ComConnectionInfo::setNetworkAddress(std::string_view value) {
    _networkAddress = untilNul(value);
}
void ComConnectionInfo::setUser(std::string_view value) {
    _user = untilNul(value);
}
void ComConnectionInfo::setPassword(std::string_view value) {
    _password = untilNul(value);
}
void ComConnectionInfo::setSiteID(std::string_view value) {
    _siteId = untilNul(value);
}

// Each case builds the variant type its row in properties() names; a new property needs both.
Variant ComConnectionInfo::read(int dispid) const {
    switch (dispid) {
        case 1:
            return Variant::i2(_screenCamera);
        case 2:
            return Variant::str(_siteName);
        case 3:
            return Variant::str(_networkAddress);
        case 4:
            return Variant::i2(_networkPort);
        case 5:
            return Variant::str(_user);
        case 6:
            return Variant::str(_password);
        case 7:
            return Variant::i2(_siteCamera);
        case 8:
            return Variant::str(_siteId);
        // Stands for dispid 9, but any number outside the table would land here too, so the switch
        // relies on being given only dispids from properties().
        default:
            return Variant::ui4(_siteData);
    }
}

// Relies on value already having the property's type: the numeric cases dereference integer()
// without a test, while the text cases turn missing text into an empty string.
void ComConnectionInfo::write(int dispid, const Variant& value) {
    switch (dispid) {
        case 1:
            _screenCamera = static_cast<std::int16_t>(*value.integer());
            break;
        case 2:
            setSiteName(textOf(value));
            break;
        case 3:
            setNetworkAddress(textOf(value));
            break;
        case 4:
            // Keeps the low 16 bits, as the property is a signed I2. Port 40000 is stored as
            // -25536; read as an unsigned 16-bit number it is 40000 again.
            _networkPort = static_cast<std::int16_t>(*value.integer());
            break;
        case 5:
            setUser(textOf(value));
            break;
        case 6:
            setPassword(textOf(value));
            break;
        case 7:
            _siteCamera = static_cast<std::int16_t>(*value.integer());
            break;
        case 8:
            setSiteID(textOf(value));
            break;
        default:
            // A negative number wraps into the unsigned range: -1 is stored as 4294967295.
            _siteData = static_cast<std::uint32_t>(*value.integer());
            break;
    }
}

// --- ComCameraInfo

std::span<const Property> ComCameraInfo::properties() const {
    static constexpr Property kProperties[] = {
        {1, "Title", VarType::Str, false},           {2, "Status", VarType::I4, false},
        {3, "CovertLevel", VarType::I4, false},      {4, "PtzAvailable", VarType::Bool, false},
        {5, "VoiceAvailable", VarType::Bool, false},
    };
    return kProperties;
}

void ComCameraInfo::setTitle(std::string_view value) {
    _title = untilNul(value);
}

// The default case stands for dispid 5, VoiceAvailable, so a sixth property needs a case of its
// own for 5 first.
Variant ComCameraInfo::read(int dispid) const {
    switch (dispid) {
        case 1:
            return Variant::str(_title);
        case 2:
            return Variant::i4(_status);
        case 3:
            return Variant::i4(_covertLevel);
        case 4:
            return Variant::boolean(_ptzAvailable);
        default:
            return Variant::boolean(_voiceAvailable);
    }
}

void ComCameraInfo::write(int dispid, const Variant& value) {
    switch (dispid) {
        case 1:
            setTitle(textOf(value));
            break;
        case 2:
            _status = static_cast<std::int32_t>(*value.integer());
            break;
        case 3:
            _covertLevel = static_cast<std::int32_t>(*value.integer());
            break;
        case 4:
            // Compared with 0 and not with 1, because COM's true is -1; both count as true here.
            _ptzAvailable = *value.integer() != 0;
            break;
        default:
            _voiceAvailable = *value.integer() != 0;
            break;
    }
}

// --- ComDvrStatus

std::span<const Property> ComDvrStatus::properties() const {
    // Every row is read-only, so this class has no write(); its values come from the _status
    // record.
    static constexpr Property kProperties[] = {
        {1, "Version", VarType::Str, true},       {2, "RecordFrom", VarType::Date, true},
        {3, "RecordTo", VarType::Date, true},     {4, "ArchiveFrom", VarType::Date, true},
        {5, "ArchiveTo", VarType::Date, true},    {6, "CameraCount", VarType::I2, true},
        {7, "VideoLossInfo", VarType::UI4, true}, {8, "MotionInfo", VarType::UI4, true},
        {9, "SensorCount", VarType::I2, true},    {10, "SensorInfo", VarType::UI4, true},
        {11, "TextInCount", VarType::I2, true},   {12, "TextInInfo", VarType::UI4, true},
        {13, "AlarmCount", VarType::I2, true},    {14, "AlarmInfo", VarType::UI4, true},
    };
    return kProperties;
}

// Converted on each call from the stored record and not cached, so a changed _status shows at the
// next read. The other three dates do the same.
OleDate ComDvrStatus::RecordFrom() const {
    return dateOrZero(_status.recordFrom);
}
OleDate ComDvrStatus::RecordTo() const {
    return dateOrZero(_status.recordTo);
}
OleDate ComDvrStatus::ArchiveFrom() const {
    return dateOrZero(_status.archiveFrom);
}
OleDate ComDvrStatus::ArchiveTo() const {
    return dateOrZero(_status.archiveTo);
}

// Goes through the accessors rather than the record, so a caller by dispid and one in C++ get the
// same converted values. The default case is dispid 14, AlarmInfo.
Variant ComDvrStatus::read(int dispid) const {
    switch (dispid) {
        case 1:
            return Variant::str(Version());
        case 2:
            return Variant::date(RecordFrom());
        case 3:
            return Variant::date(RecordTo());
        case 4:
            return Variant::date(ArchiveFrom());
        case 5:
            return Variant::date(ArchiveTo());
        case 6:
            return Variant::i2(CameraCount());
        case 7:
            return Variant::ui4(VideoLossInfo());
        case 8:
            return Variant::ui4(MotionInfo());
        case 9:
            return Variant::i2(SensorCount());
        case 10:
            return Variant::ui4(SensorInfo());
        case 11:
            return Variant::i2(TextInCount());
        case 12:
            return Variant::ui4(TextInInfo());
        case 13:
            return Variant::i2(AlarmCount());
        default:
            return Variant::ui4(AlarmInfo());
    }
}

// --- ComRemoteSystemInfo

std::span<const Property> ComRemoteSystemInfo::properties() const {
    static constexpr Property kProperties[] = {
        {1, "VideoSignalType", VarType::I4, true}, {2, "MacAddress", VarType::Str, true},
        {3, "CameraCount", VarType::I2, true},     {4, "AudioCount", VarType::I2, true},
        {5, "SensorCount", VarType::I2, true},     {6, "AlarmCount", VarType::I2, true},
        {7, "Description", VarType::Str, true},
    };
    return kProperties;
}

// Takes a copy of the record and prepares the description once, so later reads only hand out the
// finished string. Both are replaced together; changing _info alone would leave an old
// description.
void ComRemoteSystemInfo::setInfo(const network::RemoteSystemInfo& info) {
    _info = info;
    // The text field may be filled to its last byte with no NUL, so the length search is bounded
    // by the field's size.
    const std::size_t length = strnlen(info.text, network::RemoteSystemInfo::kTextLength);
    _description = foundation::repairUtf8(std::string_view(info.text, length));
}

// Renumbers the recorder's signal type: 1 becomes 0, 2 becomes 1, and anything else, 0 included,
// becomes 3. The value 2 is never answered.
std::int32_t ComRemoteSystemInfo::VideoSignalType() const {
    switch (_info.signalType) {
        case 1:
            return 0;
        case 2:
            return 1;
        default:
            return 3;
    }
}

std::string ComRemoteSystemInfo::MacAddress() const {
    // Six pairs of digits, five colons and the closing NUL: 12 + 5 + 1 = 18.
    char text[18];
    // %02X keeps a leading zero, so a byte of 10 prints as 0A and the text has the same length for
    // every address.
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", _info.mac[0], _info.mac[1],
                  _info.mac[2], _info.mac[3], _info.mac[4], _info.mac[5]);
    return text;
}

Variant ComRemoteSystemInfo::read(int dispid) const {
    switch (dispid) {
        case 1:
            return Variant::i4(VideoSignalType());
        case 2:
            return Variant::str(MacAddress());
        case 3:
            return Variant::i2(CameraCount());
        case 4:
            return Variant::i2(AudioCount());
        case 5:
            return Variant::i2(SensorCount());
        case 6:
            return Variant::i2(AlarmCount());
        // Hands out the text prepared by setInfo, not the raw field in _info.
        default:
            return Variant::str(_description);
    }
}

// --- ComTimeSlice

std::span<const Property> ComTimeSlice::properties() const {
    static constexpr Property kProperties[] = {
        {1, "SectionID", VarType::I4, true},
        {2, "From", VarType::Date, true},
        {3, "To", VarType::Date, true},
        {4, "ChannelMask", VarType::I4, true},
    };
    return kProperties;
}

// The two dates are passed on as they are stored; unlike the DvrStatus dates they need no
// conversion here.
Variant ComTimeSlice::read(int dispid) const {
    switch (dispid) {
        case 1:
            return Variant::i4(_sectionId);
        case 2:
            return Variant::date(_from);
        case 3:
            return Variant::date(_to);
        default:
            return Variant::i4(_channelMask);
    }
}

// --- ComEventInfo

std::span<const Property> ComEventInfo::properties() const {
    static constexpr Property kProperties[] = {
        {1, "Type", VarType::I4, true},
        {2, "Time", VarType::Date, true},
        {3, "ID", VarType::I4, true},
        {4, "ChannelMask", VarType::I4, true},
    };
    return kProperties;
}

// Lets through only the single-bit values 1 to 32. A combination such as 3 or a higher bit such as
// 64 reads as 0, so scripts meet no value outside that set.
std::int32_t ComEventInfo::Type() const {
    switch (_type) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
            return _type;
        default:
            return 0;
    }
}

OleDate ComEventInfo::Time() const {
    return dateOrZero(_time);
}

// Type and Time go through their accessors, so the filtering and the date conversion apply here as
// well.
Variant ComEventInfo::read(int dispid) const {
    switch (dispid) {
        case 1:
            return Variant::i4(Type());
        case 2:
            return Variant::date(Time());
        case 3:
            return Variant::i4(ID());
        default:
            return Variant::i4(ChannelMask());
    }
}

// --- ComTextInInfo

std::span<const Property> ComTextInInfo::properties() const {
    static constexpr Property kProperties[] = {
        {1, "ChannelMask", VarType::I4, true},
        {2, "Time", VarType::Date, true},
        {3, "Text", VarType::Str, true},
    };
    return kProperties;
}

OleDate ComTextInInfo::Time() const {
    return dateOrZero(_time);
}

void ComTextInInfo::setText(std::string_view received) {
    // Cut at the NUL before the repair, so bytes behind the end of the text are not looked at. The
    // whole remaining text is kept; the length limit is applied only in Text().
    _text = foundation::repairUtf8(received.substr(0, received.find('\0')));
}

std::string ComTextInInfo::Text() const {
    // The limit counts UTF-16 units, as a BSTR does, while _text is UTF-8: an accented letter may
    // take two bytes but is one unit. The caller gets a string of its own, and _text stays uncut.
    return std::string(foundation::cutUtf16Units(_text, kMaxTextUnits));
}

Variant ComTextInInfo::read(int dispid) const {
    switch (dispid) {
        case 1:
            return Variant::i4(ChannelMask());
        case 2:
            return Variant::date(Time());
        default:
            return Variant::str(Text());
    }
}

// --- ComLocalStorageInfo

std::span<const Property> ComLocalStorageInfo::properties() const {
    static constexpr Property kProperties[] = {
        {1, "Path", VarType::Str, true},        {2, "Type", VarType::I4, true},
        {3, "Description", VarType::Str, true}, {4, "From", VarType::Date, true},
        {5, "To", VarType::Date, true},         {6, "Size", VarType::I8, true},
        {7, "Name", VarType::Str, true},
    };
    return kProperties;
}

// Besides the cut at the NUL, the text passes through repairUtf8, which the setters of
// ComConnectionInfo leave out. setName does the same.
void ComLocalStorageInfo::setDescription(std::string_view value) {
    _description = foundation::repairUtf8(untilNul(value));
}
void ComLocalStorageInfo::setName(std::string_view value) {
    _name = foundation::repairUtf8(untilNul(value));
}
OleDate ComLocalStorageInfo::From() const {
    return dateOrZero(_from);
}
OleDate ComLocalStorageInfo::To() const {
    return dateOrZero(_to);
}

// Path, Type and Size are handed out as stored; only the two dates are converted on the way.
Variant ComLocalStorageInfo::read(int dispid) const {
    switch (dispid) {
        case 1:
            return Variant::str(_path);
        case 2:
            return Variant::i4(_type);
        case 3:
            return Variant::str(_description);
        case 4:
            return Variant::date(From());
        case 5:
            return Variant::date(To());
        case 6:
            // The one 64-bit property in these tables, so a size beyond 4 GB survives; i4 would
            // cut it.
            return Variant::i8(_size);
        default:
            return Variant::str(_name);
    }
}

// --- ComRemoteStorageInfo

std::span<const Property> ComRemoteStorageInfo::properties() const {
    static constexpr Property kProperties[] = {
        {1, "ID", VarType::Str, true},
        {2, "StorageType", VarType::I4, true},
    };
    return kProperties;
}

void ComRemoteStorageInfo::setID(std::string_view value) {
    _id = foundation::repairUtf8(untilNul(value));
}

std::int32_t ComRemoteStorageInfo::StorageType() const {
    // Known types 0 to 2 pass unchanged; everything else, -1 and 7 alike, is reported as 3.
    return _storageType >= 0 && _storageType <= 2 ? _storageType : 3;
}

// With two properties a single test is enough: any dispid but 1 reads as StorageType. A third
// property would need a switch as in the other classes.
Variant ComRemoteStorageInfo::read(int dispid) const {
    return dispid == 1 ? Variant::str(_id) : Variant::i4(StorageType());
}

// --- the factory

namespace {

// Texts of different length are unequal, so a name that is only the beginning of another does not
// match.
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // The casts are needed because tolower is undefined for negative values, and a plain char
        // above 127 can be negative.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Ties a class's names to the function that makes it. A plain function pointer suffices, as the
// makers capture nothing, and lets the table be constexpr.
struct Creator {
    const identity::ClassIdentity* identity;
    Ref<ComObject> (*create)();
};

// Gives every class a maker of the same signature, turning the Ref<T> into a Ref<ComObject>, so
// that one table can hold them all.
template <class T>
Ref<ComObject> make() {
    return makeRef<T>();
}

// A class can be made by name only if it has a row here. The rows are tried in order and the first
// match wins.
constexpr Creator kCreators[] = {
    {&identity::kConnectionInfo, make<ComConnectionInfo>},
    {&identity::kRemoteSystemInfo, make<ComRemoteSystemInfo>},
    {&identity::kCameraInfo, make<ComCameraInfo>},
    {&identity::kDvrStatus, make<ComDvrStatus>},
    {&identity::kTimeSlice, make<ComTimeSlice>},
    {&identity::kEventInfo, make<ComEventInfo>},
    {&identity::kTextInInfo, make<ComTextInInfo>},
    {&identity::kLocalStorageInfo, make<ComLocalStorageInfo>},
    {&identity::kRemoteStorageInfo, make<ComRemoteStorageInfo>},
};

}  // namespace

// Accepts the versioned ProgID, the version-independent one or the CLSID. The CLSID is compared as
// text, so it must be written as the identity has it, braces included or left out alike. An
// unknown name gives null, which the caller must check.
Ref<ComObject> createObject(std::string_view progIdOrClsid) {
    for (const Creator& creator : kCreators) {
        const identity::ClassIdentity& names = *creator.identity;
        // Names compare without regard to case, as the registry's keys do.
        if (sameName(progIdOrClsid, names.progId) ||
            sameName(progIdOrClsid, names.versionIndependentProgId) || sameName(progIdOrClsid, names.clsid)) {
            // Each call makes a new object, which the returned Ref holds; nothing is shared
            // between two calls with the same name.
            return creator.create();
        }
    }
    return nullptr;
}

}  // namespace velmora
