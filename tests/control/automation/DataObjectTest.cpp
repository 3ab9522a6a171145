/*
 * Exercises the data objects the way a host and the control each use them: created by name, read
 * and written by dispid, and filled from C++ records through setters. The tests pin how names
 * resolve, how record values convert on the way out, and which puts are refused. Tests on the
 * DataObjects fixture also balance the count of live objects; the put table runs on a fixture of
 * its own, without that check. Object lifetime is by reference, so a Ref or Variant still held
 * keeps its object in the count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/DataObjects.h"

namespace velmora {
namespace {

// Every test leaves no data object alive behind it.
class DataObjects : public testing::Test {
protected:
    // The starting count need not be zero: the ObjectForText case of the put table keeps a
    // ComTimeSlice in its parameter, which lives on between tests.
    void SetUp() override { _before = ComObject::liveObjects(); }
    // Runs after the test body has returned, when its local Refs and Variants are already
    // released, so a difference here means a reference was left behind.
    void TearDown() override { EXPECT_EQ(ComObject::liveObjects(), _before); }

private:
    std::size_t _before = 0;
};

TEST_F(DataObjects, CreatedByEveryNameOfEachClass) {
    const identity::ClassIdentity* classes[] = {
        &identity::kConnectionInfo, &identity::kRemoteSystemInfo, &identity::kCameraInfo,
        &identity::kDvrStatus,      &identity::kTimeSlice,        &identity::kEventInfo,
        &identity::kTextInInfo,     &identity::kLocalStorageInfo, &identity::kRemoteStorageInfo,
    };
    // Nine identities with three names each make 27 creations. The ASSERT ends the test at the
    // first name that creates nothing, because the line after it dereferences the object.
    for (const auto* names : classes) {
        for (std::string_view name : {names->progId, names->versionIndependentProgId, names->clsid}) {
            Ref<ComObject> object = createObject(name);
            ASSERT_TRUE(object) << name;
            EXPECT_EQ(object->classInfo().className, names->className);
        }
    }
    // Literal spellings pin the names themselves, which the loop cannot do since it takes them
    // from the same constants. The time slice's name has no "Com" in it, so the form with "Com"
    // must create nothing.
    EXPECT_TRUE(createObject("Velmora.TimeSlice.1"));
    EXPECT_TRUE(createObject("{b4411592-0039-46d4-a46d-f00e5aa657f7}"));
    EXPECT_FALSE(createObject("Velmora.ComTimeSlice.1"));
    EXPECT_FALSE(createObject(""));
}

TEST_F(DataObjects, NamesMatchWithoutRegardToCase) {
    auto slice = makeRef<ComTimeSlice>();
    EXPECT_EQ(slice->dispidOfName("from"), std::optional<int>(2));
    EXPECT_EQ(slice->dispidOfName("From"), std::optional<int>(2));
    EXPECT_EQ(slice->dispidOfName("FROM"), std::optional<int>(2));
    // A prefix of a real name must not match: the whole name is compared, only its case is
    // ignored.
    EXPECT_FALSE(slice->dispidOfName("Fro").has_value());
}

TEST_F(DataObjects, FreshHostObjectsReadZeroAndEmpty) {
    auto status = refCast<ComDvrStatus>(createObject("Velmora.ComDvrStatus.1"));
    ASSERT_TRUE(status);
    // Walks the object's own property list, so a property added later is checked without touching
    // this test.
    for (const auto& property : status->properties()) {
        Variant value;
        ASSERT_EQ(status->get(property.dispid, value), HResult::Ok);
        if (property.type == VarType::Str) {
            EXPECT_EQ(*value.text(), "") << property.name;
        } else if (property.type == VarType::Date) {
            EXPECT_EQ(value.real(), std::optional<double>(0.0)) << property.name;
        } else {
            EXPECT_EQ(value.integer(), std::optional<std::int64_t>(0)) << property.name;
        }
    }
}

TEST_F(DataObjects, DvrStatusReadsItsGroupsAndDates) {
    DvrStatus record;
    record.version = "5.1";
    // Automation dates count days from 30 December 1899, so 1 January 1900 reads as 2.0. The
    // record's end date is left unset and reads as 0.0.
    record.recordFrom = foundation::DateTime(1900, 1, 1, 0, 0, 0);
    record.cameras = {16, foundation::BitMask32(0x10)};
    record.alarms = {3, foundation::BitMask32(0x2)};
    record.sensors = {0x12345, foundation::BitMask32(0xFFFFFFFF)};
    auto status = makeRef<ComDvrStatus>();
    status->setStatus(record);
    EXPECT_EQ(status->RecordFrom(), 2.0);
    EXPECT_EQ(status->RecordTo(), 0.0);
    EXPECT_EQ(status->CameraCount(), 16);
    EXPECT_EQ(status->VideoLossInfo(), 0x10u);
    EXPECT_EQ(status->AlarmCount(), 3);
    EXPECT_EQ(status->AlarmInfo(), 0x2u);
    EXPECT_EQ(status->SensorCount(), 0x2345);  // the low 16 bits
    EXPECT_EQ(status->SensorInfo(), 0xFFFFFFFFu);
    Variant version;
    ASSERT_EQ(status->get(1, version), HResult::Ok);
    EXPECT_EQ(*version.text(), "5.1");
}

TEST_F(DataObjects, RemoteSystemInfoConverts) {
    struct Case {
        std::uint8_t signal;
        std::int32_t reads;
    };
    network::RemoteSystemInfo record;
    record.mac = {0x00, 0x1A, 0x9B, 0xC0, 0xFF, 0x01};
    record.cameraCount = 0x80;
    record.audioCount = 4;
    record.sensorCount = 0xFF;
    record.alarmCount = 0x7F;
    auto info = makeRef<ComRemoteSystemInfo>();
    // Signal 1 reads 0 and 2 reads 1; the other values tried, 0 and 255 among them, read 3. One
    // object takes all five records in turn, so each setInfo must also replace what the previous
    // one stored.
    for (Case c : {Case{0, 3}, Case{1, 0}, Case{2, 1}, Case{3, 3}, Case{255, 3}}) {
        record.signalType = c.signal;
        info->setInfo(record);
        EXPECT_EQ(info->VideoSignalType(), c.reads) << int(c.signal);
    }
    EXPECT_EQ(info->MacAddress(), "00:1A:9B:C0:FF:01");
    // Counts come out as signed 8-bit numbers: 0x80 reads -128 and 0xFF reads -1, while 0x7F, the
    // largest without the top bit, stays 127.
    EXPECT_EQ(info->CameraCount(), -128);
    EXPECT_EQ(info->AudioCount(), 4);
    EXPECT_EQ(info->SensorCount(), -1);
    EXPECT_EQ(info->AlarmCount(), 127);
}

TEST_F(DataObjects, EventTypeAndStorageTypePassOnlyKnownValues) {
    auto event = makeRef<ComEventInfo>();
    // Covers the whole byte. Only the single bits 1 to 32 pass; a combination such as 3, or a
    // higher bit such as 64, reads 0. Since the object is reused, type 3 after type 2 must reset
    // the value, not leave the 2 standing.
    for (int type = 0; type < 256; ++type) {
        event->setType(static_cast<std::uint8_t>(type));
        const bool known = type == 1 || type == 2 || type == 4 || type == 8 || type == 16 || type == 32;
        EXPECT_EQ(event->Type(), known ? type : 0) << type;
    }
    auto storage = makeRef<ComRemoteStorageInfo>();
    // Values 0 to 2 pass through; those outside, negative ones included, read 3.
    for (int type : {-1, 0, 1, 2, 3, 100}) {
        storage->setStorageType(type);
        EXPECT_EQ(storage->StorageType(), type >= 0 && type <= 2 ? type : 3) << type;
    }
}

TEST_F(DataObjects, ControlOnlyFieldsAreNotReachableByDispid) {
    auto event = makeRef<ComEventInfo>();
    event->setMediaPosition({1, 2, 3});
    EXPECT_EQ(event->mediaPosition(), (network::MediaPosition{1, 2, 3}));
    EXPECT_EQ(event->properties().size(), 4u);
    Variant value;
    EXPECT_EQ(event->get(5, value), HResult::MemberNotFound);
    auto textIn = makeRef<ComTextInInfo>();
    textIn->setIdentifier(7);
    // Needs more than 32 bits, so a cut to 32 would show as 0x55667788.
    textIn->setMediaIdentifier(0x1122334455667788);
    EXPECT_EQ(textIn->mediaIdentifier(), 0x1122334455667788u);
    EXPECT_EQ(textIn->properties().size(), 3u);
}

// Crafted values put by a host.
struct PutCase {
    const char* name;
    const char* progId;
    int dispid;
    Variant value;
    HResult answer;
};

// GoogleTest finds this overload by the argument's type and prints the case name where it would
// otherwise dump the struct's bytes.
void PrintTo(const PutCase& c, std::ostream* os) {
    *os << c.name;
}

class PutTable : public testing::TestWithParam<PutCase> {};

TEST_P(PutTable, AnswersAndChangesNothingWhenRefused) {
    const PutCase& c = GetParam();
    Ref<ComObject> object = createObject(c.progId);
    ASSERT_TRUE(object);
    Variant before;
    // A dispid that cannot be read, such as the unknown 10, has no value to compare, so the check
    // for an unchanged value is skipped for it.
    const bool readable = object->get(c.dispid, before) == HResult::Ok;
    EXPECT_EQ(object->put(c.dispid, c.value), c.answer);
    if (c.answer != HResult::Ok && readable) {
        Variant after;
        ASSERT_EQ(object->get(c.dispid, after), HResult::Ok);
        EXPECT_EQ(after, before);
    }
}

// Numbers convert only when they fit: 12 goes into an I2, but 70000 is refused, not cut to 4464,
// and -1 is refused for a UI4. Text and numbers do not convert into each other. An enum value is
// not range-checked, so 99 is stored. A put to a read-only property answers MemberNotFound, the
// same as an unknown dispid.
INSTANTIATE_TEST_SUITE_P(
    Puts, PutTable,
    testing::Values(
        PutCase{"I2FromI4", "Velmora.ComConnectionInfo.1", 1, Variant::i4(12), HResult::Ok},
        PutCase{"I2Overflow", "Velmora.ComConnectionInfo.1", 1, Variant::i4(70000), HResult::TypeMismatch},
        PutCase{"TextForNumber", "Velmora.ComConnectionInfo.1", 4, Variant::str("80"), HResult::TypeMismatch},
        PutCase{"NumberForText", "Velmora.ComConnectionInfo.1", 2, Variant::i4(1), HResult::TypeMismatch},
        PutCase{"NegativeUI4", "Velmora.ComConnectionInfo.1", 9, Variant::i4(-1), HResult::TypeMismatch},
        PutCase{"UnknownDispid", "Velmora.ComConnectionInfo.1", 10, Variant::i4(1), HResult::MemberNotFound},
        PutCase{"ObjectForText", "Velmora.ComCameraInfo.1", 1, Variant::object(makeRef<ComTimeSlice>()),
                HResult::TypeMismatch},
        PutCase{"EnumOutOfRangeStored", "Velmora.ComCameraInfo.1", 2, Variant::i4(99), HResult::Ok},
        PutCase{"ReadOnlyStatus", "Velmora.ComDvrStatus.1", 6, Variant::i2(1), HResult::MemberNotFound},
        PutCase{"ReadOnlySlice", "Velmora.TimeSlice.1", 2, Variant::date(1.0), HResult::MemberNotFound},
        PutCase{"ReadOnlyStorage", "Velmora.ComRemoteStorageInfo.1", 1, Variant::str("x"),
                HResult::MemberNotFound}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DataObjects, TextPutStopsAtNulAndKeepsItsOwnCopy) {
    auto info = makeRef<ComConnectionInfo>();
    // The explicit length of 10 carries the NUL and the text after it into the string; without it
    // the constructor would stop at "Lobby" and the test would prove nothing.
    ASSERT_EQ(info->put(2, Variant::str(std::string("Lobby\0junk", 10))), HResult::Ok);
    Variant got;
    ASSERT_EQ(info->get(2, got), HResult::Ok);
    EXPECT_EQ(*got.text(), "Lobby");
    // Putting back what get returned stores a copy; the host's value stays its own.
    ASSERT_EQ(info->put(2, got), HResult::Ok);
    got = Variant::str("changed by host");
    EXPECT_EQ(info->SiteName(), "Lobby");
    // An empty Variant is accepted for text and clears it, unlike the number refused in the
    // NumberForText case.
    ASSERT_EQ(info->put(2, Variant()), HResult::Ok);
    EXPECT_EQ(info->SiteName(), "");
}

TEST_F(DataObjects, AnElementKeptByTheHostOutlivesItsArray) {
    const std::size_t before = ComObject::liveObjects();
    Variant kept;
    {
        std::vector<Variant> elements;
        for (int i = 0; i < 3; ++i) {
            auto slice = makeRef<ComTimeSlice>();
            slice->setSectionID(i + 10);
            elements.push_back(Variant::object(slice));
        }
        // The vector is moved in, so the array holds the only references to the slices. The array
        // itself does not add to the live count, which rises by three.
        Variant array = Variant::array(makeRef<SafeArray>(VarType::Object, std::move(elements)));
        EXPECT_EQ(ComObject::liveObjects(), before + 3);
        // Takes the middle element, whose section is 1 + 10 = 11. Leaving the scope then frees the
        // other two slices.
        kept = array.arrayPointer()->at(1);
    }
    EXPECT_EQ(ComObject::liveObjects(), before + 1);
    auto* slice = dynamic_cast<ComTimeSlice*>(kept.objectPointer());
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->SectionID(), 11);
}

}  // namespace
}  // namespace velmora
