/*
 * Drives the setup session of a control through its public calls and checks the events the host
 * receives. A real setup client connects to a local socket that never answers, so a session stays
 * in the connecting stage for as long as a test needs. SetupEvents turns each event into one line
 * of text, which lets a test compare order and arguments together. Notices that would need a
 * talking recorder are handed straight to handleMessage instead.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "network/protocol/setup/SetupClient.h"
#include "network/protocol/setup/SetupMessages.h"
#include "network/protocol/setup/SetupRecords.h"
#include "tests/control/ControlFakes.h"

namespace velmora {
namespace {

using testing::ControlUnderTest;

// Writes an event as its name and arguments separated by spaces, so one string comparison covers
// them all. A flag becomes 1 or 0: an upgrade-ready event for "PKG-7", length 48, little endian,
// reads "UpgradeReadyReceived PKG-7 48 1".
class SetupEvents final : public IVelmoraEvents {
public:
    std::vector<std::string> fired;
    void SetupDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                           std::int32_t reason, std::int32_t error) override {
        fired.push_back("SetupDisconnected " + std::string(siteName) + " " + std::string(address) + " " +
                        std::string(siteID) + " " + std::to_string(reason) + " " + std::to_string(error));
    }
    void UpgradeReadyReceived(std::string_view code, std::int32_t infoLength, bool littleEndian) override {
        fired.push_back("UpgradeReadyReceived " + std::string(code) + " " + std::to_string(infoLength) + " " +
                        (littleEndian ? "1" : "0"));
    }
    void UpgradeCompleted() override { fired.push_back("UpgradeCompleted"); }
    void UpgradeFailed(std::int32_t reason, std::int32_t error) override {
        fired.push_back("UpgradeFailed " + std::to_string(reason) + " " + std::to_string(error));
    }
    void ExportReceived(std::int16_t handle, std::int32_t fileType) override {
        fired.push_back("ExportReceived " + std::to_string(handle) + " " + std::to_string(fileType));
    }
    void ImportReceived(std::int16_t handle) override {
        fired.push_back("ImportReceived " + std::to_string(handle));
    }
};

// A listening socket on 127.0.0.1 whose connections the kernel completes and nobody answers.
class SilentListener {
public:
    // The port is left at 0, so the kernel picks a free one and tests can run side by side;
    // getsockname then reads it back. Since accept is never called, connections wait in the
    // backlog, and a client sees its connect succeed but gets no reply.
    SilentListener() : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(_fd, 4), 0);
        EXPECT_EQ(::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        _port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(_fd); }
    // The control takes ports as signed 16 bits, so one above 32767 turns negative: 50000 becomes
    // -15536. The bits are the same, and converting back to unsigned gives 50000 again.
    std::int16_t port() const { return static_cast<std::int16_t>(_port); }

private:
    int _fd;
    std::uint16_t _port = 0;
};

TEST(ControlSetup, ASecondConnectIsRefusedAndLeavesTheSessionAlone) {
    SilentListener listener;
    // Without realClients the setup client factory returns null and there would be no session to
    // test.
    ControlUnderTest t([](testing::FakeServices& services) { services.realClients = true; });
    SetupEvents events;
    t.control->advise(&events);
    ASSERT_TRUE(t.control->Init(2));

    t.control->ConnectSetup("Lobby", "127.0.0.1", listener.port(), "admin", "pw", "site-1");
    // Kept to show later that the refused call left this very session in place, not a new one
    // under the same name.
    const std::int32_t handle = t.control->setupTable().getHandle();
    EXPECT_NE(handle, -1);
    EXPECT_EQ(t.control->setupTable().getSiteName(), "Lobby");
    EXPECT_TRUE(events.fired.empty());

    t.control->ConnectSetup("Gate", "127.0.0.1", listener.port(), "admin", "pw", "site-2");
    // The event names Gate, the site just refused, with reason 29 and error 0. The Lobby session
    // gets no event, and the checks below find its handle and name unchanged.
    const std::vector<std::string> expected = {"SetupDisconnected Gate 127.0.0.1 site-2 29 0"};
    EXPECT_EQ(events.fired, expected);
    EXPECT_EQ(t.control->setupTable().getHandle(), handle);
    EXPECT_EQ(t.control->setupTable().getSiteName(), "Lobby");

    // Ends the session while the listener and events still exist. Locals go in reverse order, so
    // events, declared after t, would otherwise be destroyed before the control that reports to
    // it.
    t.control->Cleanup();
}

TEST(ControlSetup, AUserDisconnectEndsTheSessionAndReportsIt) {
    SilentListener listener;
    ControlUnderTest t([](testing::FakeServices& services) { services.realClients = true; });
    SetupEvents events;
    t.control->advise(&events);
    ASSERT_TRUE(t.control->Init(2));
    t.control->ConnectSetup("Lobby", "127.0.0.1", listener.port(), "admin", "pw",
                            "6f1c2a3e-0b4d-4c5e-8f90-1a2b3c4d5e6f");
    ASSERT_NE(t.control->setupTable().getHandle(), -1);

    // Closed as the user asked (301, reason 14); the disconnection notice is handled while the
    // wait pumps, which lasts until it came (0: no limit, the test's timeout guards).
    EXPECT_TRUE(t.control->DisconnectSetup(true, 0));
    // If the event already came during DisconnectSetup, the condition holds at once; otherwise
    // this pumps until it does.
    EXPECT_TRUE(t.control->pumpUntil([&] { return !events.fired.empty(); }, 0));
    const std::vector<std::string> expected = {
        "SetupDisconnected Lobby 127.0.0.1 6f1c2a3e-0b4d-4c5e-8f90-1a2b3c4d5e6f 14 0"};
    EXPECT_EQ(events.fired, expected);
    // The handle is back to -1, the value for no session, so the table entry was released as well
    // as the event sent.
    EXPECT_EQ(t.control->setupTable().getHandle(), -1);
    t.control->Cleanup();
}

// The notices of upgrades, export and import, handed to the control's message routes.
TEST(ControlSetup, UpgradeExportAndImportNoticesFireTheirEvents) {
    SilentListener listener;
    ControlUnderTest t([](testing::FakeServices& services) { services.realClients = true; });
    SetupEvents events;
    t.control->advise(&events);
    ASSERT_TRUE(t.control->Init(2));
    t.control->ConnectSetup("Lobby", "127.0.0.1", listener.port(), "admin", "pw", "site-1");
    // Drops whatever the connect may have reported, so the checks below see the notices alone.
    events.fired.clear();

    struct Notice {
        std::uint32_t id;
        std::intptr_t lParam;
        std::int32_t exportCode;  // lastExportCode afterwards
        const char* fired;        // empty: nothing
    };
    // An upgrade failure packs two numbers into lParam: (7 << 16) | 3 gives reason 3 from the low
    // half and error 7 from the high half. Reasons 10 and 0 fire nothing. The rows share one
    // control and must keep their order, because lastExportCode carries over: status 103 fires
    // nothing but is stored, and the import row after it still expects 103.
    const Notice notices[] = {
        {network::kSetupUpgradeSucceeded, 0, 0, "UpgradeCompleted"},
        {network::kSetupUpgradeFailed, (7 << 16) | 3, 0, "UpgradeFailed 3 7"},
        {network::kSetupUpgradeFailed, 10, 0, ""},
        {network::kSetupUpgradeFailed, (5 << 16) | 0, 0, ""},
        {network::kSetupStatus, 101, 101, "ExportReceived 9 0"},
        {network::kSetupStatus, 102, 102, "ExportReceived 9 1"},
        {network::kSetupStatus, 103, 103, ""},
        {network::kSetupImportRequest, 1, 103, "ImportReceived 9"},
    };
    for (const auto& notice : notices) {
        events.fired.clear();
        platform::UiMessage message;
        message.id = notice.id;
        // Stands for the session handle; the export and import events are expected to pass it on
        // as 9.
        message.wParam = 9;
        message.lParam = notice.lParam;
        t.control->handleMessage(message);
        const std::vector<std::string> expected =
            *notice.fired ? std::vector<std::string>{notice.fired} : std::vector<std::string>{};
        EXPECT_EQ(events.fired, expected) << notice.id << " " << notice.lParam;
        EXPECT_EQ(t.control->lastExportCode(), notice.exportCode) << notice.id << " " << notice.lParam;
    }

    // The upgrade-ready notice owns its record; a code filling its field has no terminator.
    const std::tuple<std::uint32_t, std::string, std::string> readies[] = {
        {2, "PKG-7", "UpgradeReadyReceived PKG-7 48 1"},
        {1, "ABCDEFGHIJKL", "UpgradeReadyReceived ABCDEFGHIJKL 48 0"},
    };
    for (const auto& [kind, code, fired] : readies) {
        events.fired.clear();
        auto ready = std::make_unique<network::UpgradeReady>();
        ready->kind = kind;
        // The length travels beside the text, which is how a code that fills the whole field can
        // be read without a terminator. The copy below is cut to the field's size, so a longer
        // code could not write past it.
        ready->textLength = static_cast<std::uint32_t>(code.size());
        std::memcpy(ready->text.data(), code.data(), std::min(code.size(), ready->text.size()));
        ready->value = 48;
        platform::UiMessage message;
        message.id = network::kSetupUpgradeReady;
        message.wParam = 9;
        // Ownership moves into the message and ready is empty from here on, so each round builds a
        // new record.
        message.payload = platform::makePayload(std::move(ready));
        t.control->handleMessage(message);
        EXPECT_EQ(events.fired, std::vector<std::string>{fired}) << code;
    }
    t.control->Cleanup();
}

TEST(ControlSetup, DisconnectWithoutAClientAnswersFalse) {
    ControlUnderTest t;  // not initialised: no setup client yet
    EXPECT_FALSE(t.control->DisconnectSetup(false, 0));
    EXPECT_FALSE(t.control->DisconnectSetup(true, 1000));
}

TEST(ControlSetup, DisconnectWithoutASessionAnswersTrue) {
    ControlUnderTest t([](testing::FakeServices& services) { services.realClients = true; });
    ASSERT_TRUE(t.control->Init(2));
    // Makes sure the answers below come from a client without a session, not from the missing
    // client of the test above.
    ASSERT_NE(t.control->setupClient(), nullptr);
    // Not waiting answers at once; waiting ends at once too, as no session is in use (0: no
    // limit, so a wrong condition would hang rather than pass).
    EXPECT_TRUE(t.control->DisconnectSetup(false, 0));
    EXPECT_TRUE(t.control->DisconnectSetup(true, 0));
    // Zero means that no wait is left pumping after the waiting call returned.
    EXPECT_EQ(t.control->waitDepth(), 0);
    EXPECT_FALSE(t.control->setupClient()->isLoggedIn());
    t.control->Cleanup();
}

}  // namespace
}  // namespace velmora
