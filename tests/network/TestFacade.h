#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/protocol/ClientFacade.h"
#include "tests/support/HangGuard.h"

namespace network::testing {

// A client facade for tests: accepts a recorder that offers the chosen profile and records
// every notification with its handle.
class TestFacade : public ClientFacade {
public:
    struct Notice {
        std::string what;
        int handle = -1;
        int value = 0;  // the reason, the login code, the FIN reason
    };

    TestFacade(int sessionCount, Dispatcher& dispatcher, std::uint8_t profile = kProfileLive)
        : ClientFacade(sessionCount, dispatcher), _profile(profile) {}
    ~TestFacade() override { stop(); }

    void onDisconnected(int handle, const SessionEvent* event, void*) override {
        note("disconnected", handle, event != nullptr ? event->reason : -1);
    }
    bool acceptProfiles(const ProfileList& profiles) override { return profiles.contains(_profile); }
    bool acceptProduct(const ProductInfo&) override { return acceptsProduct; }
    bool acceptOem(const RemoteOemInfo&) override { return acceptsOem; }
    void onConnected(int handle, void*) override { note("connected", handle, 0); }
    void onLoginOk(int handle, const LoginResult& result) override { note("loginOk", handle, result.code); }
    void onLoginFailed(int handle, const LoginResult& result) override {
        note("loginFailed", handle, result.code);
    }
    void onFin(int handle, const FinOption& fin) override {
        {
            std::lock_guard lock(_mutex);
            lastFin = fin;
        }
        note("fin", handle, fin.reason);
    }
    void onSystemInfo(int handle, const RemoteSystemInfo& info) override {
        {
            std::lock_guard lock(_mutex);
            lastSystemInfo = info;
        }
        note("systemInfo", handle, info.cameraCount);
    }
    void onProductInfo(int handle, const ProductInfo& info) override {
        note("productInfo", handle, static_cast<int>(info.code));
    }
    ClientPacketAnalyzer& analyzer() override { return _analyzer; }

    std::vector<Notice> notices(int handle) const {
        std::lock_guard lock(_mutex);
        std::vector<Notice> mine;
        for (const Notice& notice : _notices) {
            if (notice.handle == handle) {
                mine.push_back(notice);
            }
        }
        return mine;
    }
    // Waits for the nth notice of that kind for the handle; its value, or -1000 after the
    // time-out.
    int waitFor(int handle, const std::string& what,
                std::chrono::milliseconds timeout = std::chrono::seconds(10), int nth = 1) {
        std::unique_lock lock(_mutex);
        int value = -1000;
        _changed.wait_for(lock, hangGuard(timeout), [&] {
            int seen = 0;
            for (const Notice& notice : _notices) {
                if (notice.handle == handle && notice.what == what && ++seen == nth) {
                    value = notice.value;
                    return true;
                }
            }
            return false;
        });
        return value;
    }

    // onDisconnected comes before the handle is unbound: waits for that. The session's release
    // may still be under way; a connect waits for it.
    bool waitReleased(int handle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard(timeout);
        while (channelOf(handle) >= 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool acceptsProduct = true;
    bool acceptsOem = true;
    FinOption lastFin;                // guarded by the facade's notice mutex
    RemoteSystemInfo lastSystemInfo;  // guarded likewise

private:
    void note(const char* what, int handle, int value) {
        {
            std::lock_guard lock(_mutex);
            _notices.push_back(Notice{what, handle, value});
        }
        _changed.notify_all();
    }

    std::uint8_t _profile;
    ClientPacketAnalyzer _analyzer;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Notice> _notices;
};

}  // namespace network::testing
