#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace monitor::testing {

// The stand-in DNS-SD library (tools/fakednssd) as a test reaches it: opened by its path, it is
// the same loaded copy the program opens by that name, so the test's announcements and scripted
// resolves reach the program's browse and resolve.
class FakeDnsSdLibrary {
public:
    explicit FakeDnsSdLibrary(const char* path) : _handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (_handle == nullptr) {
            throw std::runtime_error(std::string("the stand-in does not load: ") + ::dlerror());
        }
    }
    ~FakeDnsSdLibrary() { ::dlclose(_handle); }
    FakeDnsSdLibrary(const FakeDnsSdLibrary&) = delete;
    FakeDnsSdLibrary& operator=(const FakeDnsSdLibrary&) = delete;

    // A browse answer for the running browse: flags hold kDNSServiceFlagsAdd for a found
    // service, none for a lost one.
    void announce(std::uint32_t flags, std::uint32_t interfaceIndex, const char* name,
                  std::int32_t error = 0) const {
        function<void(std::uint32_t, std::uint32_t, const char*, std::int32_t)>("fakednssd_announce")(
            flags, interfaceIndex, name, error);
    }
    // The answer of the next resolve; txt holds the record's bytes.
    void scriptResolve(const char* host, std::uint16_t port, const std::string& txt,
                       std::int32_t error = 0) const {
        function<void(std::int32_t, const char*, std::uint16_t, const void*, std::uint16_t)>(
            "fakednssd_script_resolve")(error, host, port, txt.data(),
                                        static_cast<std::uint16_t>(txt.size()));
    }
    // The service references the program holds.
    int liveRefs() const { return function<int()>("fakednssd_live_refs")(); }

private:
    template <class Function>
    Function* function(const char* name) const {
        auto* found = reinterpret_cast<Function*>(::dlsym(_handle, name));
        if (found == nullptr) {
            throw std::runtime_error(std::string("the stand-in lacks ") + name);
        }
        return found;
    }

    void* _handle;
};

}  // namespace monitor::testing
