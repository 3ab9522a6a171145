#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "app/Site.h"
#include "app/ui/ControlEvents.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "seams/MainMessages.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/ServeUntil.h"
#include "tests/support/monitor/WindowSeams.h"
#include "tools/recsim/Simulator.h"

namespace monitor::testing {

// The journeys of playback against the simulator: the real main window offscreen over a private
// copy of the kit, logged in from a password file, and the recorder simulator's playback service
// in this process on 127.0.0.1 with the cam352 stream, at no pace. The window is the test's own
// to make, once or again; it goes before the simulator does.
class PlaybackJourney : public ::testing::Test, protected WindowSeams {
protected:
    static constexpr const char* kSitePassword = "journey-secret";

    PlaybackJourney() : WindowSeams({QRect(0, 0, 1920, 1200)}) {
        setenv("ALSOFT_DRIVERS", "null", 1);
        recsim::SimulatorOptions options;
        options.password = kSitePassword;
        options.playback.emplace();
        options.playback->streamPath = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
        options.playback->pace = 0;
        simulator = std::make_unique<recsim::Simulator>(options);
        simulator->start();
    }

    // A new window, with the command line's switches after the login's, over bundle's seams;
    // its control is made by makeControl when the test set one, else by the window itself.
    Torvo2Dlg& make(const std::vector<std::string>& more = {}) { return make(more, seams()); }
    Torvo2Dlg& make(const std::vector<std::string>& more, const Torvo2Seams& bundle) {
        passwordSwitch = passwordFileSwitch(folder.path(), "first-secret");
        std::vector<const char*> arguments{"torvo2", "/user:Administrator", passwordSwitch.c_str()};
        for (const std::string& argument : more) {
            arguments.push_back(argument.c_str());
        }
        window.reset();
        commandLine = std::make_unique<CommandLineInfo>();
        commandLine->parse(arguments);
        window = std::make_unique<Torvo2Dlg>(*commandLine, folder.path(), bundle, loop);
        if (makeControl) {
            window->makeControl = makeControl;
        }
        // The scripted panels notify as the window's child widgets do.
        panels.notify = [this](int id, int code) {
            app::NotifyEvent panelNotice(nullptr, id, code);
            QCoreApplication::sendEvent(window.get(), &panelNotice);
        };
        EXPECT_TRUE(window->initDialog());
        EXPECT_TRUE(loop.pumpOne(std::chrono::milliseconds(0)));
        return *window;
    }

    // The recorder's notes of the playback requests, in arrival order.
    std::vector<std::string> notes() const {
        std::vector<std::string> kept;
        for (const recsim::PlaybackRequestRecord& request : simulator->playbackRequests(0)) {
            kept.push_back(request.note);
        }
        return kept;
    }

    // The connection page's playback of the simulator as a stored site, up to the day's slices.
    void connectForPlayback(Torvo2Dlg& dlg) {
        connectForPlaybackUntil(dlg, [this] { return !panels.calendar.table.slices.empty(); });
    }
    // The same, up to sliced (the day's slices shown by the panels in use).
    void connectForPlaybackUntil(Torvo2Dlg& dlg, const std::function<bool()>& sliced) {
        using namespace std::chrono_literals;
        dlg.onCommand(static_cast<int>(commandId(Command::remotePlayback)));
        app::Site site;
        site.setName("Sim");
        site.setAddress("127.0.0.1");
        site.setPorts(simulator->port(0, recsim::PortKind::kLive),
                      simulator->port(0, recsim::PortKind::kPlayback),
                      simulator->port(0, recsim::PortKind::kSetup));
        site.setAccount("admin", kSitePassword, true);
        app::ConnectionSiteItem item;
        item._site = site;
        platform::UiMessage request{messageId(MainMessage::connectSite),
                                    reinterpret_cast<std::intptr_t>(&item),
                                    static_cast<std::intptr_t>(ConnectPurpose::playback), nullptr};
        dlg.handleMessage(request);
        ASSERT_TRUE(serveUntil(sliced, 60s)) << ::testing::PrintToString(notes());
    }

    app::testing::FakeTimers timers;
    std::unique_ptr<recsim::Simulator> simulator;
    AppFolder folder{std::filesystem::path(TORVO_FIXTURES_DIR) / "kit"};
    // Set before make: how the window makes its control.
    std::function<velmora::IVelmora*(velmora::VelmoraHostEnv&)> makeControl;
    std::unique_ptr<CommandLineInfo> commandLine;
    std::unique_ptr<Torvo2Dlg> window;
    std::string passwordSwitch;
};

}  // namespace monitor::testing
