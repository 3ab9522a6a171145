/*
 * Opens the DNS-SD shared library at run time and fills a table of function pointers from it, all
 * or nothing. The work is done in the constructor: api() hands the table out only after every
 * lookup has succeeded, and a failed load or lookup leaves it null after one debug line. A table
 * given by the caller skips the loading and counts as loaded at once.
 */
#include "seams/Zeroconf.h"

#include <dlfcn.h>

#include <cstdlib>

namespace monitor {
namespace {

// Looks name up in the library into slot; false when it is missing.
template <class Function>
bool lookUp(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    return slot != nullptr;
}

}  // namespace

std::string Zeroconf::libraryPath() {
    const char* named = std::getenv(std::string(kLibraryVariable).c_str());
    return named != nullptr && *named != '\0' ? std::string(named) : std::string(kLibraryName);
}

void Zeroconf::LibraryCloser::operator()(void* handle) const {
    ::dlclose(handle);
}

Zeroconf::Zeroconf(const std::string& path, const DebugLine& debugLine) {
    // Avahi's layer warns on stderr at its first call unless told not to.
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 1);
    _library.reset(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!_library) {
        // dlerror may return null, which must not reach the string concatenation below.
        const char* reason = ::dlerror();
        debugLine("DNS-SD library " + path +
                  " not loaded, discovery off: " + (reason != nullptr ? reason : ""));
        return;
    }
    std::string missing;
    // Only the first missing name is kept: once it is set, the remaining lookups are skipped.
    const auto need = [&, library = _library.get()](const char* name, auto& slot) {
        if (missing.empty() && !lookUp(library, name, slot)) {
            missing = name;
        }
    };
    need("DNSServiceBrowse", _api.DNSServiceBrowse);
    need("DNSServiceResolve", _api.DNSServiceResolve);
    need("DNSServiceRefSockFD", _api.DNSServiceRefSockFD);
    need("DNSServiceProcessResult", _api.DNSServiceProcessResult);
    need("DNSServiceRefDeallocate", _api.DNSServiceRefDeallocate);
    need("TXTRecordGetCount", _api.TXTRecordGetCount);
    need("TXTRecordGetItemAtIndex", _api.TXTRecordGetItemAtIndex);
    if (!missing.empty()) {
        debugLine("DNS-SD library " + path + " lacks " + missing + ", discovery off");
        // The pointers lead into the library, so the table is emptied before dlclose can unmap it.
        _api = {};
        _library.reset();
        return;
    }
    _loaded = true;
}

Zeroconf::Zeroconf(const dnssd::DnsSdApi& api) : _api(api), _loaded(true) {}

Zeroconf::~Zeroconf() = default;

}  // namespace monitor
