#pragma once

// The setup client as the control runs it, against the simulator's setup service on
// 127.0.0.1: the test's thread is the UI thread and pumps the window; the window's handler
// copies what sent messages point at and writes exports as the control's handlers would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/File.h"
#include "foundation/thread/Clock.h"
#include "network/protocol/SessionAliveChecker.h"
#include "network/protocol/SessionTarget.h"
#include "network/protocol/setup/SetupClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ManualClock.h"
#include "tools/recsim/SetupService.h"
#include "tools/recsim/Simulator.h"

namespace network::testing {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The tiles fixture's layout (make-fixtures.sh setup-tiles).
inline recsim::SetupOptions tiledOptions() {
    recsim::SetupOptions options;
    options.tiles =
        recsim::loadScreenTiles(std::string(TORVO_FIXTURES_DIR) + "/setup-tiles.pngs", 160, 120, 4);
    options.width = 640;
    options.height = 480;
    return options;
}

// The control's window: every message in order, and copies of what the sent ones point at.
class SetupWindow final : public platform::IUiMessageHandler {
public:
    struct Seen {
        std::uint32_t id = 0;
        std::intptr_t wParam = 0;
        std::intptr_t lParam = 0;
    };
    struct Tile {
        std::uint32_t x = 0, y = 0;
        std::string text;
        Bytes png;
    };

    void handleMessage(platform::UiMessage& message) override {
        seen.push_back({message.id, message.wParam, message.lParam});
        switch (message.id) {
            case kSetupScreenInfo:
                screen = *reinterpret_cast<const ScreenInfo*>(message.lParam);
                break;
            case kSetupScreenImage: {
                const auto& image = *reinterpret_cast<const ScreenImage*>(message.lParam);
                tiles.push_back({image.x, image.y, image.protocol.data(),
                                 Bytes(image.bytes().begin(), image.bytes().end())});
                break;
            }
            case kSetupUpgradeReady:
                ready = *message.payloadAs<UpgradeReady>();
                break;
            case kSetupTitles:
                titles = *message.payloadAs<TitleInfo>();
                break;
            case kSetupExportSize:
                exportStarted(static_cast<int>(message.wParam));
                break;
            case kSetupExportData:
                exportBlock(static_cast<int>(message.wParam),
                            *reinterpret_cast<const FileTransferData*>(message.lParam));
                break;
            default:
                break;
        }
        if (onMessage) {
            onMessage(message);
        }
    }

    std::vector<Seen> of(std::uint32_t id) const {
        std::vector<Seen> found;
        for (const Seen& s : seen) {
            if (s.id == id) {
                found.push_back(s);
            }
        }
        return found;
    }
    std::size_t count(std::uint32_t id) const { return of(id).size(); }

    // The export as the control's handlers write it: the file is created at the size notice,
    // each block written, and after the last block feedback 0, or 1 when writing failed.
    SetupClient* client = nullptr;
    std::string exportPath;
    std::vector<Seen> seen;
    std::optional<ScreenInfo> screen;
    std::vector<Tile> tiles;
    std::optional<UpgradeReady> ready;
    std::optional<TitleInfo> titles;
    std::function<void(platform::UiMessage&)> onMessage;
    int exportBlocks = 0;

private:
    void exportStarted(int /*handle*/) {
        _exportFailed = false;
        exportBlocks = 0;
        try {
            if (foundation::File::exists(exportPath.c_str())) {
                foundation::File::remove(exportPath.c_str());
            }
            _export.open(exportPath.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        } catch (const foundation::Exception&) {
            _exportFailed = true;
        }
    }
    void exportBlock(int handle, const FileTransferData& data) {
        ++exportBlocks;
        try {
            if (!_exportFailed && data.size > 0) {
                _export.write(data.data, data.size);
            }
        } catch (const foundation::Exception&) {
            _exportFailed = true;
        }
        if (data.last != 0) {
            _export.close();
            client->sendFileTransferFeedBack(handle, _exportFailed ? kFeedbackWriteFailed : kFeedbackWritten);
        }
    }

    foundation::File _export;
    bool _exportFailed = false;
};

class SetupScenario : public ::testing::Test {
protected:
    explicit SetupScenario(recsim::SetupOptions options = tiledOptions(), bool manualClock = false)
        : recorder(std::move(options)), _manualClock(manualClock) {}

    void SetUp() override {
        if (_manualClock) {
            _scopedClock.emplace(manual);
        }
        recsim::SimulatorOptions options;
        options.services = recorder.factory();
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        dispatcher = std::make_unique<SelectDispatcher>(64, 0, "Setup Dispatcher", 1);
        configure(*dispatcher);
        loop.setHandler(&window);
        client = std::make_unique<SetupClient>(loop, *dispatcher);
        window.client = client.get();
        client->start();
    }
    void TearDown() override {
        recorder.setSwitches({});
        if (_manualClock) {
            manual.release();
        }
        client.reset();
        dispatcher.reset();
        simulator.reset();
        loop.setHandler(nullptr);
        _scopedClock.reset();
        for (const std::string& path : _tempPaths) {
            std::remove(path.c_str());
        }
    }

    // Called with the client's dispatcher before it starts, for a fixture that needs a seam.
    virtual void configure(SelectDispatcher& /*dispatcher*/) {}

    SessionTarget target() const {
        return SessionTarget("127.0.0.1", simulator->setupPort(0), std::string(recsim::kDefaultUser),
                             std::string(recsim::kDefaultPassword));
    }
    // Pumps the window (as the UI thread) until the condition holds; false after the time-out.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard(timeout);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            loop.pumpOne(10ms);
        }
        return true;
    }
    bool pumpFor(std::uint32_t id, std::size_t count = 1, std::chrono::milliseconds timeout = 20s) {
        return pumpUntil([&] { return window.count(id) >= count; }, timeout);
    }
    // Pumps until the recorder has logged count lines that begin with the prefix.
    bool pumpForLog(std::string_view prefix, std::size_t count = 1) {
        return pumpUntil([&] { return recorder.logLines(prefix).size() >= count; });
    }
    // Connects and waits for 4001 and the screen; the handle or -1.
    int login() {
        const std::size_t logins = recorder.logLines("login").size();
        const int handle = client->connect(target(), nullptr);
        if (handle < 0 || !pumpFor(kSetupLoggedIn) || !pumpForLog("login", logins + 1) ||
            !pumpFor(kSetupScreenImage, recorder.options().tiles.size())) {
            return -1;
        }
        return handle;
    }
    // Every path handed out is removed at tear-down: some packages are megabytes large.
    std::string tempPath(const std::string& name) {
        _tempPaths.push_back(::testing::TempDir() + "setup_" + std::to_string(::getpid()) + "_" + name);
        return _tempPaths.back();
    }

    recsim::SetupRecorder recorder;
    ManualClock manual{1000000};
    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<SelectDispatcher> dispatcher;
    platform::HeadlessUiLoop loop;
    SetupWindow window;
    std::unique_ptr<SetupClient> client;

private:
    std::vector<std::string> _tempPaths;
    bool _manualClock;
    std::optional<foundation::ScopedClock> _scopedClock;
};

}  // namespace network::testing
