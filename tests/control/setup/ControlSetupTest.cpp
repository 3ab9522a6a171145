#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "network/protocol/setup/SetupClient.h"
#include "network/protocol/setup/SetupMessages.h"
#include "network/protocol/setup/SetupRecords.h"
#include "network/protocol/setup/UpgradePackage.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/SetupEventLog.h"
#include "tests/control/SharedProcessServices.h"

namespace velmora {
namespace {

::testing::Environment* const servicesKept = testing::keepProcessServicesForTheProgram();

using testing::ControlUnderTest;

class SetupEvents final : public testing::SetupEventLog {
public:
    void SetupDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                           std::int32_t reason, std::int32_t error) override {
        fired.push_back("SetupDisconnected " + std::string(siteName) + " " + std::string(address) + " " +
                        std::string(siteID) + " " + std::to_string(reason) + " " + std::to_string(error));
    }
};

// A listening socket on 127.0.0.1 whose connections the kernel completes and nobody answers.
class SilentListener {
public:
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
    std::int16_t port() const { return static_cast<std::int16_t>(_port); }

private:
    int _fd;
    std::uint16_t _port = 0;
};

TEST(ControlSetup, ASecondConnectIsRefusedAndLeavesTheSessionAlone) {
    SilentListener listener;
    ControlUnderTest t([](testing::FakeServices& services) { services.realClients = true; });
    SetupEvents events;
    t.control->advise(&events);
    ASSERT_TRUE(t.control->Init(2));

    t.control->ConnectSetup("Lobby", "127.0.0.1", listener.port(), "admin", "pw", "site-1");
    const std::int32_t handle = t.control->setupTable().getHandle();
    EXPECT_NE(handle, -1);
    EXPECT_EQ(t.control->setupTable().getSiteName(), "Lobby");
    EXPECT_TRUE(events.fired.empty());

    t.control->ConnectSetup("Gate", "127.0.0.1", listener.port(), "admin", "pw", "site-2");
    const std::vector<std::string> expected = {"SetupDisconnected Gate 127.0.0.1 site-2 29 0"};
    EXPECT_EQ(events.fired, expected);
    EXPECT_EQ(t.control->setupTable().getHandle(), handle);
    EXPECT_EQ(t.control->setupTable().getSiteName(), "Lobby");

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
    EXPECT_TRUE(t.control->pumpUntil([&] { return !events.fired.empty(); }, 0));
    const std::vector<std::string> expected = {
        "SetupDisconnected Lobby 127.0.0.1 6f1c2a3e-0b4d-4c5e-8f90-1a2b3c4d5e6f 14 0"};
    EXPECT_EQ(events.fired, expected);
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
    events.fired.clear();

    struct Notice {
        std::uint32_t id;
        std::intptr_t lParam;
        std::int32_t exportCode;  // lastExportCode afterwards
        const char* fired;        // empty: nothing
    };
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
        message.wParam = 9;
        message.lParam = notice.lParam;
        t.control->handleMessage(message);
        // The import request lets its sender go first and fires from the control's own message.
        if (notice.id == network::kSetupImportRequest) {
            EXPECT_TRUE(events.fired.empty());
            EXPECT_TRUE(t.control->pumpUntil([&] { return !events.fired.empty(); }, 30'000));
        }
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
        ready->textLength = static_cast<std::uint32_t>(code.size());
        std::memcpy(ready->text.data(), code.data(), std::min(code.size(), ready->text.size()));
        ready->value = 48;
        platform::UiMessage message;
        message.id = network::kSetupUpgradeReady;
        message.wParam = 9;
        message.payload = platform::makePayload(std::move(ready));
        t.control->handleMessage(message);
        EXPECT_EQ(events.fired, std::vector<std::string>{fired}) << code;
    }
    t.control->Cleanup();
}

// The remote setup dialog as the control drives it, each call a line.
class FakeSetupDialog final : public IRemoteSetupDialog {
public:
    explicit FakeSetupDialog(std::vector<std::string>& log) : _log(log) {}
    QSize size() const override { return QSize(); }
    void moveTo(QPoint) override {}
    void mouseLeft() override {}
    bool setScreenSize(int width, int height) override {
        _log.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
        return width > 0 && height > 0 && width <= 4096 && height <= 4096;
    }
    bool drawPiece(std::span<const std::uint8_t> encoded, std::int64_t x, std::int64_t y) override {
        _log.push_back("piece " + std::to_string(encoded.size()) + " at " + std::to_string(x) + "," +
                       std::to_string(y));
        // A piece of one byte stands for one no reader decodes.
        return encoded.size() > 1;
    }
    bool isVisible() const override { return _visible; }
    void showBlended() override {
        _log.push_back("show");
        _visible = true;
    }
    void hide() override {
        _log.push_back("hide");
        _visible = false;
    }

private:
    std::vector<std::string>& _log;
    bool _visible = false;
};

// A control with the fake dialog and the real setup client, its notices routed by a connect to
// a listener that never answers.
struct ScreenNoticeControl {
    SilentListener listener;
    std::vector<std::string> dialogLog;
    int titlesEdited = 0;
    bool confirmTitles = false;
    ControlUnderTest t{[this](testing::FakeServices& services) {
        services.realClients = true;
        services.setupDialogFactory = [this] { return std::make_unique<FakeSetupDialog>(dialogLog); };
        services.titlesEditor = [this](network::TitleInfo& titles) {
            ++titlesEdited;
            titles.setTitle(0, "edited");
            return confirmTitles;
        };
    }};

    ScreenNoticeControl() {
        EXPECT_TRUE(t.control->Init(2));
        t.control->ConnectSetup("Lobby", "127.0.0.1", listener.port(), "admin", "pw", "site-1");
        t.services->windowLog.clear();
    }
    ~ScreenNoticeControl() { t.control->Cleanup(); }

    // A sent notice: its record lives here, in the sender's memory, while it is handled; then
    // what the control posted itself meanwhile (a screen image is drawn from a copy).
    template <class Record>
    void send(std::uint32_t id, const Record& record) {
        platform::UiMessage message;
        message.id = id;
        message.wParam = 9;
        message.lParam = reinterpret_cast<std::intptr_t>(&record);
        t.control->handleMessage(message);
        while (t.services->loop.pumpOne(std::chrono::milliseconds(0))) {
        }
    }
};

TEST(ControlSetupScreen, ScreenSizesGoToTheDialogAsTheyCame) {
    ScreenNoticeControl c;
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {640, 480}, {320, 240}, {1024, 768}, {5000, 10}, {0, 480}, {0xFFFFFFFFu, 0x80000000u}};
    for (const auto& [width, height] : sizes) {
        network::ScreenInfo info;
        info.values = {1, 2, 3, 4, width, height};
        c.send(network::kSetupScreenInfo, info);
    }
    // A side past int reaches the dialog as the largest int, which it refuses.
    const std::vector<std::string> expected = {"size 640x480", "size 320x240", "size 1024x768",
                                               "size 5000x10", "size 0x480",   "size 2147483647x2147483647"};
    EXPECT_EQ(c.dialogLog, expected);
}

TEST(ControlSetupScreen, TheFirstPieceShowsTheMenuLaterOnesOnlyDraw) {
    ScreenNoticeControl c;
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    struct Piece {
        std::uint32_t x, y, length;
    };
    // A refused piece first: it neither shows the menu nor hides the loading sign.
    for (const Piece piece : {Piece{0, 0, 1}, Piece{0, 0, 4}, Piece{160, 120, 4}, Piece{0xFFFFFFFFu, 5, 4}}) {
        network::ScreenImage image;
        image.x = piece.x;
        image.y = piece.y;
        image.length = piece.length;
        image.data = bytes;
        c.send(network::kSetupScreenImage, image);
    }
    const std::vector<std::string> expected = {"piece 1 at 0,0", "piece 4 at 0,0", "show",
                                               "piece 4 at 160,120", "piece 4 at 4294967295,5"};
    EXPECT_EQ(c.dialogLog, expected);
    EXPECT_EQ(c.t.services->windowLog, (std::vector<std::string>{"hide", "hide", "hide"}));
}

// The recorder's dispatcher waits in the send of a piece: the handler only copies it, and the
// piece is drawn from the control's own message once the dispatcher was let go.
TEST(ControlSetupScreen, APieceIsDrawnAfterItsSenderIsLetGo) {
    ScreenNoticeControl c;
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    network::ScreenImage image;
    image.x = 8;
    image.y = 9;
    image.length = sizeof bytes;
    image.data = bytes;
    platform::UiMessage message;
    message.id = network::kSetupScreenImage;
    message.lParam = reinterpret_cast<std::intptr_t>(&image);
    c.t.control->handleMessage(message);
    EXPECT_TRUE(c.dialogLog.empty());
    EXPECT_TRUE(c.t.services->loop.pumpOne(std::chrono::milliseconds(0)));
    EXPECT_EQ(c.dialogLog, (std::vector<std::string>{"piece 4 at 8,9", "show"}));
}

TEST(ControlSetupScreen, ADisconnectHidesTheMenuAndTheLoadingSign) {
    ScreenNoticeControl c;
    platform::UiMessage message;
    message.id = network::kSetupDisconnected;
    message.wParam = c.t.control->setupTable().getHandle();
    message.lParam = 301;
    c.t.control->handleMessage(message);
    EXPECT_EQ(c.dialogLog, std::vector<std::string>{"hide"});
    EXPECT_EQ(c.t.services->windowLog, std::vector<std::string>{"hide"});
    EXPECT_EQ(c.t.control->setupTable().getHandle(), -1);
}

// A recorder that logs in and never sends its screen: once the bound passes, the session ends as
// one that does not respond, its loading sign goes, and the host hears reason 13; a recorder
// whose first piece came in time keeps its session.
TEST(ControlSetupScreen, AScreenThatNeverComesEndsTheSessionAfterTheBound) {
    for (const bool pieceCame : {false, true}) {
        SCOPED_TRACE(pieceCame ? "a piece came" : "no piece");
        ScreenNoticeControl c;
        SetupEvents events;
        c.t.control->advise(&events);
        network::SetupClient* client = c.t.control->setupClient();
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(c.t.control->pumpUntil([&] { return client->record().connected(); }, 0));
        EXPECT_TRUE(c.t.services->deadlines.empty());
        platform::UiMessage loggedIn;
        loggedIn.id = network::kSetupLoggedIn;
        c.t.control->handleMessage(loggedIn);
        ASSERT_EQ(c.t.services->deadlines.size(), 1u);
        EXPECT_EQ(c.t.services->deadlines[0].delayMs, SetupRoad::kFirstPieceWaitMs);
        EXPECT_EQ(SetupRoad::kFirstPieceWaitMs, 10'000u);
        if (pieceCame) {
            const std::uint8_t bytes[4] = {1, 2, 3, 4};
            network::ScreenImage image;
            image.length = sizeof bytes;
            image.data = bytes;
            c.send(network::kSetupScreenImage, image);
            EXPECT_FALSE(c.t.services->deadlines[0].pass());
            EXPECT_TRUE(client->record().connected());
            EXPECT_TRUE(events.fired.empty()) << ::testing::PrintToString(events.fired);
            continue;
        }
        c.dialogLog.clear();
        c.t.services->windowLog.clear();
        ASSERT_TRUE(c.t.services->deadlines[0].pass());
        ASSERT_TRUE(c.t.control->pumpUntil([&] { return !events.fired.empty(); }, 0));
        EXPECT_EQ(events.fired,
                  std::vector<std::string>{
                      "SetupDisconnected Lobby 127.0.0.1 00000000-0000-0000-0000-000000000000 13 0"});
        EXPECT_EQ(c.dialogLog, std::vector<std::string>{"hide"});
        EXPECT_EQ(c.t.services->windowLog, std::vector<std::string>{"hide"});
        EXPECT_EQ(c.t.control->setupTable().getHandle(), -1);
    }
}

// The operator's end takes the screen down in the call, before the recorder's close is
// reported, so a session that never closes leaves nothing over the view; the close it reports
// afterwards is the operator's (14), never the silence's.
TEST(ControlSetupScreen, TheOperatorsDisconnectHidesTheScreenAtOnce) {
    ScreenNoticeControl c;
    SetupEvents events;
    c.t.control->advise(&events);
    platform::UiMessage loggedIn;
    loggedIn.id = network::kSetupLoggedIn;
    c.t.control->handleMessage(loggedIn);
    EXPECT_TRUE(c.t.control->DisconnectSetup(false, 0));
    EXPECT_EQ(c.dialogLog, std::vector<std::string>{"hide"});
    EXPECT_EQ(c.t.services->windowLog, std::vector<std::string>{"hide"});
    ASSERT_TRUE(c.t.control->pumpUntil([&] { return !events.fired.empty(); }, 0));
    EXPECT_EQ(events.fired,
              std::vector<std::string>{
                  "SetupDisconnected Lobby 127.0.0.1 00000000-0000-0000-0000-000000000000 14 0"});
    // The deadline went with the session.
    ASSERT_EQ(c.t.services->deadlines.size(), 1u);
    EXPECT_FALSE(c.t.services->deadlines[0].pass());
}

TEST(ControlSetupScreen, TitlesRunTheDialogWhichSendsOnlyOnALoggedInSession) {
    for (const bool confirm : {false, true}) {
        ScreenNoticeControl c;
        c.confirmTitles = confirm;
        auto titles = std::make_unique<network::TitleInfo>();
        titles->setCount(16);
        platform::UiMessage message;
        message.id = network::kSetupTitles;
        message.wParam = 9;
        message.payload = platform::makePayload(std::move(titles));
        c.t.control->handleMessage(message);
        EXPECT_EQ(c.titlesEdited, 1);
        // Confirmed or not, nothing can go out: the listener never logged the session in.
        EXPECT_FALSE(c.t.control->setupClient()->isLoggedIn());
    }
}

TEST(ControlSetup, AnUpgradeWithoutASessionOrFileFailsOnce) {
    ScreenNoticeControl c;
    SetupEvents events;
    c.t.control->advise(&events);
    const std::string package = ::testing::TempDir() + "ctl_upgrade_" + std::to_string(::getpid()) + ".bin";
    const auto write = [&](std::int32_t length) {
        auto header = network::upgrade::makeHeader("PKG");
        std::memcpy(header->data() + network::upgrade::kCodeField, &length, 4);
        FILE* out = std::fopen(package.c_str(), "wb");
        std::fwrite(header->data(), 1, header->size(), out);
        std::fputs("contents", out);
        std::fclose(out);
    };
    struct Case {
        std::int32_t length;
        const char* code;
        const char* fired;
    };
    // The length field outside 0..11, or a code that differs, is an invalid package; a good one
    // finds no logged-in session to send to.
    const Case cases[] = {{12, "PKG", "UpgradeFailed 1 0"},
                          {-1, "PKG", "UpgradeFailed 1 0"},
                          {3, "PKX", "UpgradeFailed 1 0"},
                          {2, "PKG", "UpgradeFailed 1 0"},
                          {3, "PKG", "UpgradeFailed 2 0"}};
    for (const Case& k : cases) {
        write(k.length);
        events.fired.clear();
        c.t.control->Upgrade(package, k.code, 16, true);
        EXPECT_EQ(events.fired, std::vector<std::string>{k.fired}) << k.length << " " << k.code;
    }
    std::remove(package.c_str());
    events.fired.clear();
    c.t.control->Upgrade(package, "PKG", 16, true);
    EXPECT_EQ(events.fired, std::vector<std::string>{"UpgradeFailed 2 " + std::to_string(ENOENT)});
    c.t.control->advise(nullptr);
}

TEST(ControlSetup, DisconnectWithoutAClientAnswersFalse) {
    ControlUnderTest t;  // not initialised: no setup client yet
    EXPECT_FALSE(t.control->DisconnectSetup(false, 0));
    EXPECT_FALSE(t.control->DisconnectSetup(true, 1000));
}

TEST(ControlSetup, DisconnectWithoutASessionAnswersTrue) {
    ControlUnderTest t([](testing::FakeServices& services) { services.realClients = true; });
    ASSERT_TRUE(t.control->Init(2));
    ASSERT_NE(t.control->setupClient(), nullptr);
    // Not waiting answers at once; waiting ends at once too, as no session is in use (0: no
    // limit, so a wrong condition would hang rather than pass).
    EXPECT_TRUE(t.control->DisconnectSetup(false, 0));
    EXPECT_TRUE(t.control->DisconnectSetup(true, 0));
    EXPECT_EQ(t.control->waitDepth(), 0);
    EXPECT_FALSE(t.control->setupClient()->isLoggedIn());
    t.control->Cleanup();
}

}  // namespace
}  // namespace velmora
