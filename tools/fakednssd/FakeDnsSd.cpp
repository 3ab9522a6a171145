// A stand-in for the DNS-SD library (libdns_sd) with the same seven functions, declared here
// from the interface's documentation and apart from the monitoring program's own declarations,
// so that one misreading of the interface cannot pass in both. Loaded by name through
// TORVO_DNSSD_LIBRARY in development and tests.
//
// Each operation has a real pipe as its socket. A test that loaded the same library reaches its
// control functions (fakednssd_*) by name: browse answers it queues are all handed over by the
// next DNSServiceProcessResult on the browse; the answers it scripts for the next resolve are
// handed over one per DNSServiceProcessResult, an empty wake running no callback. With
// FAKEDNSSD_BROWSE_ERROR set, DNSServiceBrowse answers that error, as without a daemon.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tools/fakednssd/TxtRecord.h"

#define FAKEDNSSD_EXPORT extern "C" __attribute__((visibility("default")))

struct _DNSServiceRef_t;
typedef struct _DNSServiceRef_t* DNSServiceRef;
typedef std::uint32_t DNSServiceFlags;
typedef std::int32_t DNSServiceErrorType;
typedef void (*DNSServiceBrowseReply)(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                      const char*, const char*, const char*, void*);
typedef void (*DNSServiceResolveReply)(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType,
                                       const char*, const char*, std::uint16_t, std::uint16_t,
                                       const unsigned char*, void*);

namespace fakednssd {

struct BrowseAnswer {
    DNSServiceFlags flags;
    std::uint32_t interfaceIndex;
    std::string name;
    DNSServiceErrorType error;
};

struct ResolveAnswer {
    DNSServiceErrorType error;
    std::string host;
    std::uint16_t port;  // host order
    std::string txt;
};

}  // namespace fakednssd

using fakednssd::BrowseAnswer;
using fakednssd::ResolveAnswer;

struct _DNSServiceRef_t {
    bool browse = false;
    DNSServiceBrowseReply browseReply = nullptr;
    DNSServiceResolveReply resolveReply = nullptr;
    void* context = nullptr;
    int readEnd = -1;
    int writeEnd = -1;
    std::deque<BrowseAnswer> browseQueue;
    std::deque<std::optional<ResolveAnswer>> resolveQueue;

    ~_DNSServiceRef_t() {
        ::close(readEnd);
        ::close(writeEnd);
    }
    void wake() const {
        const char byte = 1;
        (void)!::write(writeEnd, &byte, 1);
    }
};

namespace {

constexpr DNSServiceErrorType kBadParam = -65540;

// The library's state: every live reference, the running browse and the next resolve's script.
std::set<DNSServiceRef> liveRefs;
DNSServiceRef browseRef = nullptr;
std::deque<std::optional<ResolveAnswer>> resolveScript;

DNSServiceRef newRef() {
    auto ref = std::make_unique<_DNSServiceRef_t>();
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return nullptr;
    }
    ref->readEnd = ends[0];
    ref->writeEnd = ends[1];
    liveRefs.insert(ref.get());
    return ref.release();  // owned by liveRefs until DNSServiceRefDeallocate
}

}  // namespace

FAKEDNSSD_EXPORT DNSServiceErrorType DNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags, std::uint32_t,
                                                      const char*, const char*,
                                                      DNSServiceBrowseReply callBack, void* context) {
    if (const char* error = std::getenv("FAKEDNSSD_BROWSE_ERROR"); error != nullptr && *error != '\0') {
        return static_cast<DNSServiceErrorType>(std::atoi(error));
    }
    DNSServiceRef ref = newRef();
    if (ref == nullptr || sdRef == nullptr) {
        return kBadParam;
    }
    ref->browse = true;
    ref->browseReply = callBack;
    ref->context = context;
    browseRef = ref;
    *sdRef = ref;
    return 0;
}

FAKEDNSSD_EXPORT DNSServiceErrorType DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags, std::uint32_t,
                                                       const char*, const char*, const char*,
                                                       DNSServiceResolveReply callBack, void* context) {
    DNSServiceRef ref = newRef();
    if (ref == nullptr || sdRef == nullptr) {
        return kBadParam;
    }
    ref->resolveReply = callBack;
    ref->context = context;
    ref->resolveQueue = std::move(resolveScript);
    resolveScript.clear();
    for (std::size_t i = 0; i < ref->resolveQueue.size(); ++i) {
        ref->wake();
    }
    *sdRef = ref;
    return 0;
}

FAKEDNSSD_EXPORT int DNSServiceRefSockFD(DNSServiceRef sdRef) {
    return liveRefs.count(sdRef) != 0 ? sdRef->readEnd : -1;
}

FAKEDNSSD_EXPORT DNSServiceErrorType DNSServiceProcessResult(DNSServiceRef sdRef) {
    if (liveRefs.count(sdRef) == 0) {
        return kBadParam;
    }
    char byte = 0;
    if (sdRef->browse) {
        while (::read(sdRef->readEnd, &byte, 1) == 1) {
        }
        std::deque<BrowseAnswer> answers = std::move(sdRef->browseQueue);
        sdRef->browseQueue.clear();
        for (const BrowseAnswer& answer : answers) {
            sdRef->browseReply(sdRef, answer.flags, answer.interfaceIndex, answer.error, answer.name.c_str(),
                               "_brisca-dvr._tcp.", "local.", sdRef->context);
        }
        return 0;
    }
    if (::read(sdRef->readEnd, &byte, 1) != 1 || sdRef->resolveQueue.empty()) {
        return 0;
    }
    const std::optional<ResolveAnswer> answer = sdRef->resolveQueue.front();
    sdRef->resolveQueue.pop_front();
    if (answer) {
        const std::uint16_t networkPort =
            static_cast<std::uint16_t>((answer->port >> 8) | (answer->port << 8));
        sdRef->resolveReply(sdRef, 0, 1, answer->error, "Recorder._brisca-dvr._tcp.local.",
                            answer->host.c_str(), networkPort, static_cast<std::uint16_t>(answer->txt.size()),
                            reinterpret_cast<const unsigned char*>(answer->txt.data()), sdRef->context);
    }
    return 0;
}

FAKEDNSSD_EXPORT void DNSServiceRefDeallocate(DNSServiceRef sdRef) {
    if (liveRefs.erase(sdRef) == 0) {
        return;
    }
    if (sdRef == browseRef) {
        browseRef = nullptr;
    }
    std::unique_ptr<_DNSServiceRef_t> owned(sdRef);
}

FAKEDNSSD_EXPORT std::uint16_t TXTRecordGetCount(std::uint16_t txtLen, const void* txtRecord) {
    return static_cast<std::uint16_t>(fakednssd::txtItems(txtLen, txtRecord).size());
}

FAKEDNSSD_EXPORT DNSServiceErrorType TXTRecordGetItemAtIndex(std::uint16_t txtLen, const void* txtRecord,
                                                             std::uint16_t itemIndex, std::uint16_t keyBufLen,
                                                             char* key, std::uint8_t* valueLen,
                                                             const void** value) {
    return fakednssd::txtItemAt(txtLen, txtRecord, itemIndex, keyBufLen, key, valueLen, value);
}

// ---- the test's controls

FAKEDNSSD_EXPORT void fakednssd_announce(std::uint32_t flags, std::uint32_t interfaceIndex, const char* name,
                                         std::int32_t error) {
    if (browseRef != nullptr) {
        browseRef->browseQueue.push_back({flags, interfaceIndex, name != nullptr ? name : "", error});
        browseRef->wake();
    }
}

FAKEDNSSD_EXPORT void fakednssd_script_resolve(std::int32_t error, const char* host, std::uint16_t port,
                                               const void* txt, std::uint16_t txtLen) {
    resolveScript.push_back(ResolveAnswer{error, host != nullptr ? host : "", port,
                                          std::string(static_cast<const char*>(txt), txtLen)});
}

FAKEDNSSD_EXPORT void fakednssd_script_wake() {
    resolveScript.push_back(std::nullopt);
}

FAKEDNSSD_EXPORT int fakednssd_live_refs() {
    return static_cast<int>(liveRefs.size());
}
