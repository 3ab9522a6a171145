/*
 * Drives dispatch::invoke() on a RecordingVelmora, which logs calls as text, and checks how a
 * DISPID, an invoke kind and Variant arguments become a typed call, a result and an HResult. Tests
 * read the log to see which member was reached and with what values; after a refused call it must
 * be empty. One test walks the member tables themselves, so names and numbers stay tied together.
 * The other direction, events going out through DispatchEventAdapter, is checked with a subclass
 * that stores what arrives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/automation/DispatchEventAdapter.h"
#include "control/automation/DispatchTable.h"
#include "tests/control/NeutralArguments.h"
#include "tests/control/RecordingVelmora.h"

namespace velmora {
namespace {

using dispatch::InvokeKind;
using testing::RecordingVelmora;

class Invoke : public ::testing::Test {
protected:
    // Arguments come by value so that tests can write them as a braced list; a null result stands
    // for a caller that drops the answer.
    HResult call(std::int32_t dispid, std::vector<Variant> args, Variant* result = nullptr,
                 InvokeKind kind = InvokeKind::Method) {
        return dispatch::invoke(_control, dispid, kind, args, result);
    }

    RecordingVelmora _control;
};

TEST_F(Invoke, UnknownMembersAreNotFound) {
    Variant result;
    EXPECT_EQ(call(15, {}, &result, InvokeKind::PropertyGet), HResult::MemberNotFound);
    EXPECT_EQ(call(15, {Variant::i4(1)}, nullptr, InvokeKind::PropertyPut), HResult::MemberNotFound);
    EXPECT_EQ(call(0x999, {}), HResult::MemberNotFound);
    EXPECT_EQ(call(0x10, {}), HResult::MemberNotFound);  // an event, not a method
    // 0x100 does exist as a method, but the kind takes part in the lookup, so asking for it as a
    // property finds nothing.
    EXPECT_EQ(call(0x100, {}, &result, InvokeKind::PropertyGet), HResult::MemberNotFound);
    EXPECT_TRUE(_control.calls.empty());
}

TEST_F(Invoke, MethodsReceiveTypedArgumentsAndAnswerBoolAsMinusOne) {
    Variant result;
    // The number arrives as an I4 although the parameter is narrower: 3 fits and is converted,
    // while BadArgumentsChangeNothing shows 40000 refused for the same member.
    ASSERT_EQ(call(0x105, {Variant::i4(3)}, &result), HResult::Ok);
    EXPECT_EQ(_control.calls.back(), "Connected(3)");
    EXPECT_EQ(result.type(), VarType::Bool);
    // Automation writes true as -1, all bits set, and hosts may compare with exactly that value.
    EXPECT_EQ(result.integer(), std::optional<std::int64_t>(-1));
    ASSERT_EQ(call(0x12a, {Variant::i2(1), Variant::i2(2), Variant::boolean(true)}), HResult::Ok);
    EXPECT_EQ(_control.calls.back(), "SendAlarmCommand(1, 2, true)");
    // An integer is accepted for a Boolean parameter, with 0 as false.
    ASSERT_EQ(call(0x12a, {Variant::i2(1), Variant::i2(2), Variant::i4(0)}), HResult::Ok);
    EXPECT_EQ(_control.calls.back(), "SendAlarmCommand(1, 2, false)");
    ASSERT_EQ(call(0x115, {}, &result), HResult::Ok);
    EXPECT_EQ(result.real(), std::optional<double>(1.5));
    // The explicit length of 10 keeps the NUL and "tail" inside the string; without it the
    // constructor would stop at the NUL and the cut would not be tested. The member receives only
    // the text before the NUL.
    ASSERT_EQ(call(0x10a, {Variant::str(std::string("Hello\0tail", 10)), Variant::ui4(5)}), HResult::Ok);
    EXPECT_EQ(_control.calls.back(), "ShowMessage(\"Hello\", 5)");
    // A Date and a plain R8 are both accepted for the real-valued parameters.
    ASSERT_EQ(call(0x207, {Variant::i2(0), Variant::i4(0), Variant::date(2.0), Variant::r8(3.5),
                           Variant::i4(1), Variant::i4(4)}),
              HResult::Ok);
    EXPECT_EQ(_control.calls.back(), "Play(0, 0, 2, 3.5, 1, 4)");
}

TEST_F(Invoke, PropertiesGetAndPut) {
    Variant result;
    ASSERT_EQ(call(1, {}, &result, InvokeKind::PropertyGet), HResult::Ok);
    EXPECT_EQ(result, Variant::ui4(1033));
    ASSERT_EQ(call(2, {Variant::i4(5)}, nullptr, InvokeKind::PropertyPut), HResult::Ok);
    EXPECT_EQ(_control.calls.back(), "setDateFormat(5)");
    ASSERT_EQ(call(20, {}, &result, InvokeKind::PropertyGet), HResult::Ok);
    EXPECT_EQ(result.integer(), std::optional<std::int64_t>(-1));
    // Puts convert like method arguments: the integer 1 reaches the Boolean property as true.
    ASSERT_EQ(call(17, {Variant::i2(1)}, nullptr, InvokeKind::PropertyPut), HResult::Ok);
    EXPECT_EQ(_control.calls.back(), "setAudioMuted(true)");
}

TEST_F(Invoke, BadArgumentsChangeNothing) {
    struct Case {
        const char* name;
        std::int32_t dispid;
        InvokeKind kind;
        std::vector<Variant> args;
        HResult answer;
    };
    // Each row breaks one rule: the argument count, the kind of value, its range, the class of an
    // object or passing by reference. 40000 is above the I2 maximum of 32767, -1 has no UI4 form,
    // and the text "3" is not parsed as a number. An object of another class is refused just like
    // a plain value of the wrong type.
    const Case cases[] = {
        {"TooFew", 0x100, InvokeKind::Method, {}, HResult::BadParamCount},
        {"TooMany", 0x105, InvokeKind::Method, {Variant::i2(1), Variant::i2(2)}, HResult::BadParamCount},
        {"GetWithArgument", 1, InvokeKind::PropertyGet, {Variant::i4(1)}, HResult::BadParamCount},
        {"PutWithoutValue", 1, InvokeKind::PropertyPut, {}, HResult::BadParamCount},
        {"TextForNumber", 0x105, InvokeKind::Method, {Variant::str("3")}, HResult::TypeMismatch},
        {"I2Overflow", 0x105, InvokeKind::Method, {Variant::i4(40000)}, HResult::TypeMismatch},
        {"NegativeUI4", 1, InvokeKind::PropertyPut, {Variant::i4(-1)}, HResult::TypeMismatch},
        {"NumberForText", 0x10c, InvokeKind::Method, {Variant::i4(1)}, HResult::TypeMismatch},
        {"ObjectForNumber",
         6,
         InvokeKind::PropertyPut,
         {Variant::object(makeRef<ComCameraInfo>())},
         HResult::TypeMismatch},
        {"WrongClassObject",
         0x123,
         InvokeKind::Method,
         {Variant::object(makeRef<ComCameraInfo>()), Variant::object(makeRef<ComCameraInfo>())},
         HResult::TypeMismatch},
        {"ForeignObject",
         0x12e,
         InvokeKind::Method,
         {Variant::i2(0), Variant::object(makeRef<ImageStream>(std::vector<std::uint8_t>{1}))},
         HResult::TypeMismatch},
        {"OutNotByReference", 0x12f, InvokeKind::Method, {Variant(), Variant()}, HResult::TypeMismatch},
    };
    for (const Case& c : cases) {
        // The rows share the fixture's control, so its log is emptied for each one.
        _control.calls.clear();
        Variant result;
        EXPECT_EQ(dispatch::invoke(_control, c.dispid, c.kind, c.args, &result), c.answer) << c.name;
        // Conversion has to be complete before the control is called; otherwise a bad argument
        // could leave a half-done action behind.
        EXPECT_TRUE(_control.calls.empty()) << c.name;
    }
}

TEST_F(Invoke, DataObjectsAndOutParameters) {
    auto connection = makeRef<ComConnectionInfo>();
    auto camera = makeRef<ComCameraInfo>();
    ASSERT_EQ(call(0x123, {Variant::object(connection), Variant::object(camera)}), HResult::Ok);
    EXPECT_EQ(_control.calls.back(), "LiveCameraDragDropped(ComConnectionInfo, ComCameraInfo)");
    // An empty Variant in an object's place is no mismatch; it arrives as null.
    ASSERT_EQ(call(0x20d, {Variant::i2(0), Variant()}), HResult::Ok);
    EXPECT_EQ(_control.calls.back(), "JumpToEvent(0, null)");

    // The by-reference arguments point at these locals, so they must outlive the call that writes
    // into them.
    Variant name, address, port, siteCamera, title, siteId;
    ASSERT_EQ(
        call(0x12c, {Variant::i2(4), Variant::byRef(name), Variant::byRef(address), Variant::byRef(port),
                     Variant::byRef(siteCamera), Variant::byRef(title), Variant::byRef(siteId)}),
        HResult::Ok);
    EXPECT_EQ(name, Variant::str("SiteName"));
    EXPECT_EQ(port, Variant::i2(9));
    EXPECT_EQ(siteId, Variant::str("SiteID"));

    Variant stream, error, result;
    // Out parameters and the return value are filled by the same call, each in its own Variant.
    ASSERT_EQ(call(0x12f, {Variant::byRef(stream), Variant::byRef(error)}, &result), HResult::Ok);
    EXPECT_EQ(stream.type(), VarType::Object);
    EXPECT_EQ(error, Variant::str("error"));
    Variant labels;
    ASSERT_EQ(call(0x12d, {Variant::i2(1), Variant::byRef(labels)}), HResult::Ok);
    EXPECT_EQ(labels, Variant::str("labels"));
}

TEST_F(Invoke, NoExceptionLeaves) {
    _control.failing = true;
    Variant result;
    EXPECT_EQ(call(0x105, {Variant::i2(3)}, &result), HResult::Exception);
    // The call was logged before it failed, so the exception came from the control itself and was
    // turned into a code on the way out.
    EXPECT_EQ(_control.calls.size(), 1u);
}

// Two different values a property of the type holds.
std::vector<Variant> twoValuesOf(dispatch::ParamType type) {
    using P = dispatch::ParamType;
    // Types other than the three integer ones get the Boolean pair, so a property of a new type
    // needs its own case here before the member test can mean anything for it.
    switch (type) {
        case P::I2:
            return {Variant::i2(7), Variant::i2(9)};
        case P::I4:
            return {Variant::i4(7), Variant::i4(9)};
        case P::UI4:
            return {Variant::ui4(7), Variant::ui4(9)};
        default:
            return {Variant::boolean(true), Variant::boolean(false)};
    }
}

// The member table and the calls by number agree: each number reaches the member the table
// names, so neither can move without the other.
TEST_F(Invoke, EveryMemberCalledByItsDispidReachesTheMemberOfItsName) {
    for (const dispatch::Member& member : dispatch::methods()) {
        // Declared outside the argument list because it must live through the call: unique_ptr
        // keeps each Variant at a fixed address even when the vector grows, as by-reference
        // arguments require.
        std::vector<std::unique_ptr<Variant>> outs;
        const std::vector<Variant> args = testing::neutralArguments(member, outs);
        _control.calls.clear();
        Variant result;
        EXPECT_EQ(call(member.dispid, args, &result), HResult::Ok) << member.name;
        ASSERT_EQ(_control.calls.size(), 1u) << member.name;
        // The opening parenthesis closes the name, so a member whose name merely begins with this
        // one does not pass.
        EXPECT_TRUE(_control.calls[0].starts_with(std::string(member.name) + "("))
            << member.name << " called " << _control.calls[0];
    }
    for (const dispatch::Member& member : dispatch::properties()) {
        // Two values are put and read back in turn. A getter wired to another property might
        // happen to hold the first value, but it cannot follow the change to the second.
        for (const Variant& value : twoValuesOf(member.result)) {
            _control.calls.clear();
            EXPECT_EQ(call(member.dispid, {value}, nullptr, InvokeKind::PropertyPut), HResult::Ok)
                << member.name;
            ASSERT_EQ(_control.calls.size(), 1u) << member.name;
            EXPECT_TRUE(_control.calls[0].starts_with("set" + std::string(member.name) + "("))
                << member.name << " called " << _control.calls[0];
            Variant got;
            EXPECT_EQ(call(member.dispid, {}, &got, InvokeKind::PropertyGet), HResult::Ok) << member.name;
            EXPECT_EQ(got, value) << member.name << " reads another property";
        }
    }
}

// The adapter hands events on by DISPID, BOOL as -1/0, objects by reference.
class RecordingAdapter final : public DispatchEventAdapter {
public:
    struct Event {
        std::int32_t dispid;
        std::vector<Variant> args;
    };
    std::vector<Event> events;

    // Copies the arguments, because the span owns nothing and the test reads the events long after
    // the call has returned.
    void onEvent(std::int32_t dispid, std::span<const Variant> args) override {
        events.push_back({dispid, {args.begin(), args.end()}});
    }
};

TEST(DispatchEventAdapter, EventsArriveByDispid) {
    RecordingAdapter adapter;
    // Events are fired through the base interface, the way the control sees its sink, so the
    // adapter's overrides do the translation.
    IVelmoraEvents& sink = adapter;
    sink.LiveConnected("Lobby", "10.0.0.1", "id", 7, 0xF);
    sink.PlaybackStorageChanged();
    sink.LiveCameraPtzAvailableReceived("Lobby", "10.0.0.1", "id", 2, true);
    auto info = makeRef<ComRemoteSystemInfo>();
    sink.PlaybackSystemInfoReceived("Lobby", "10.0.0.1", "id", info.get());
    sink.CameraRClicked(1, 2, 3);
    // Stops the test on a wrong count, since the checks below index into the list.
    ASSERT_EQ(adapter.events.size(), 5u);
    EXPECT_EQ(adapter.events[0].dispid, 0x10);
    EXPECT_EQ(adapter.events[0].args,
              (std::vector<Variant>{Variant::str("Lobby"), Variant::str("10.0.0.1"), Variant::str("id"),
                                    Variant::ui4(7), Variant::ui4(0xF)}));
    EXPECT_EQ(adapter.events[1].dispid, 0x306);
    EXPECT_TRUE(adapter.events[1].args.empty());
    EXPECT_EQ(adapter.events[2].args[4].integer(), std::optional<std::int64_t>(-1));
    EXPECT_EQ(adapter.events[3].dispid, 0x102);
    // Compares addresses: the event must carry the very object that was passed, not a copy of it.
    EXPECT_EQ(adapter.events[3].args[3].objectPointer(), info.get());
    EXPECT_EQ(adapter.events[4].dispid, 3);
    // A sink that overrides nothing takes every event and does nothing.
    IVelmoraEvents quiet;
    // The null object shows that the default handler does not touch its arguments.
    quiet.PlaybackPlayStarted("a", "b", "c", 0, nullptr);
}

}  // namespace
}  // namespace velmora
