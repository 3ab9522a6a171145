#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "seams/DebugLine.h"
#include "seams/DnsSdApi.h"

// The DNS-SD library of recorder discovery. The program loads Avahi's compatibility library by
// name at run time and works without discovery when it is missing: a missing library or
// function turns discovery off, with one line in the debug log. A member of the main window;
// every call runs on the UI thread.
namespace monitor {

class Zeroconf {
public:
    // The library the program loads.
    static constexpr std::string_view kLibraryName = "libdns_sd.so.1";
    // The environment variable that names another library (a stand-in, in development and tests).
    static constexpr std::string_view kLibraryVariable = "TORVO_DNSSD_LIBRARY";

    // kLibraryName, or the library kLibraryVariable names when it is set and not empty.
    static std::string libraryPath();

    // Loads the library at path (RTLD_NOW | RTLD_LOCAL) and looks its seven functions up once.
    // Sets AVAHI_COMPAT_NOWARN=1 first, so the compatibility layer writes nothing to stderr.
    // debugLine: where the one line goes when discovery is off.
    Zeroconf(const std::string& path, const DebugLine& debugLine);
    // A table of the caller's (tests); it is copied.
    explicit Zeroconf(const dnssd::DnsSdApi& api);
    ~Zeroconf();
    Zeroconf(const Zeroconf&) = delete;
    Zeroconf& operator=(const Zeroconf&) = delete;

    // The seven functions, or null when discovery is off.
    const dnssd::DnsSdApi* api() const { return _loaded ? &_api : nullptr; }

private:
    struct LibraryCloser {
        void operator()(void* handle) const;
    };

    std::unique_ptr<void, LibraryCloser> _library;
    dnssd::DnsSdApi _api;
    bool _loaded = false;
};

}  // namespace monitor
