#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/UniqueFd.h"
#include "seams/DnsSdApi.h"
#include "seams/IResolveWaiter.h"
#include "tools/fakednssd/TxtRecord.h"

// The DNS-SD library as a test plays it: a table of the seven functions over one fake at a
// time. Each reference has a real pipe as its socket, so a waiter sees it readable exactly
// when an answer is queued. Browse answers are queued by the test and all handed over by one
// DNSServiceProcessResult, as the library hands over a batch; a resolve's answers are scripted
// before the resolve, one per DNSServiceProcessResult, and written to its pipe at once.
struct monitor::dnssd::ServiceRefRecord {
    bool browse = false;
    monitor::dnssd::DNSServiceBrowseReply browseReply = nullptr;
    monitor::dnssd::DNSServiceResolveReply resolveReply = nullptr;
    void* context = nullptr;
    foundation::UniqueFd readEnd;
    foundation::UniqueFd writeEnd;
};

namespace monitor::testing {

// One browse answer.
struct BrowseAnswer {
    dnssd::DNSServiceFlags flags = 0;
    std::uint32_t interfaceIndex = 1;
    std::string name;
    dnssd::DNSServiceErrorType error = 0;
};

// One resolve answer; the port in host order (the fake sends it in network order).
struct ResolveAnswer {
    dnssd::DNSServiceErrorType error = 0;
    std::string host = "rec1.local.";
    std::uint16_t port = 9000;
    std::string txt;  // the record's bytes: length-prefixed "key=value" strings
};

// A TXT record of these "key=value" (or "key") items.
inline std::string txtRecord(const std::vector<std::string>& items) {
    std::string record;
    for (const std::string& item : items) {
        record.push_back(static_cast<char>(item.size()));
        record += item;
    }
    return record;
}

class FakeDnsSd {
public:
    FakeDnsSd() { _current = this; }
    ~FakeDnsSd() { _current = nullptr; }
    FakeDnsSd(const FakeDnsSd&) = delete;
    FakeDnsSd& operator=(const FakeDnsSd&) = delete;

    static dnssd::DnsSdApi table() {
        dnssd::DnsSdApi api;
        api.DNSServiceBrowse = &browse;
        api.DNSServiceResolve = &resolve;
        api.DNSServiceRefSockFD = &sockFd;
        api.DNSServiceProcessResult = &processResult;
        api.DNSServiceRefDeallocate = &deallocate;
        api.TXTRecordGetCount = &txtCount;
        api.TXTRecordGetItemAtIndex = &txtItem;
        return api;
    }

    // What the calls answer.
    dnssd::DNSServiceErrorType browseCallError = 0;
    dnssd::DNSServiceErrorType resolveCallError = 0;
    // The answers of the next resolve: nullopt wakes the socket without running the callback.
    std::deque<std::optional<ResolveAnswer>> resolveScript;

    // What the program asked.
    struct Call {
        std::uint32_t interfaceIndex = 0;
        std::string name;
        std::string type;
        std::optional<std::string> domain;
    };
    std::vector<Call> browses;
    std::vector<Call> resolves;
    int liveRefs = 0;

    // Queues browse answers on the running browse and wakes its socket.
    void announce(const std::vector<BrowseAnswer>& answers) {
        for (const BrowseAnswer& answer : answers) {
            _browseQueue.push_back(answer);
        }
        wake(_browseRef);
    }

private:
    static FakeDnsSd& fake() { return *_current; }

    static dnssd::DNSServiceRef newRef() {
        auto ref = std::make_unique<dnssd::ServiceRefRecord>();
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            return nullptr;
        }
        ref->readEnd.reset(ends[0]);
        ref->writeEnd.reset(ends[1]);
        dnssd::DNSServiceRef raw = ref.get();
        fake()._refs[raw] = std::move(ref);
        ++fake().liveRefs;
        return raw;
    }
    static void wake(dnssd::DNSServiceRef ref) {
        if (ref != nullptr) {
            const char byte = 1;
            (void)!::write(ref->writeEnd.get(), &byte, 1);
        }
    }

    static dnssd::DNSServiceErrorType browse(dnssd::DNSServiceRef* sdRef, dnssd::DNSServiceFlags,
                                             std::uint32_t interfaceIndex, const char* regtype,
                                             const char* domain, dnssd::DNSServiceBrowseReply callBack,
                                             void* context) {
        fake().browses.push_back({interfaceIndex, "", regtype,
                                  domain != nullptr ? std::optional<std::string>(domain) : std::nullopt});
        if (fake().browseCallError != 0) {
            return fake().browseCallError;
        }
        dnssd::DNSServiceRef ref = newRef();
        ref->browse = true;
        ref->browseReply = callBack;
        ref->context = context;
        fake()._browseRef = ref;
        *sdRef = ref;
        return 0;
    }

    static dnssd::DNSServiceErrorType resolve(dnssd::DNSServiceRef* sdRef, dnssd::DNSServiceFlags,
                                              std::uint32_t interfaceIndex, const char* name,
                                              const char* regtype, const char* domain,
                                              dnssd::DNSServiceResolveReply callBack, void* context) {
        fake().resolves.push_back({interfaceIndex, name, regtype,
                                   domain != nullptr ? std::optional<std::string>(domain) : std::nullopt});
        if (fake().resolveCallError != 0) {
            return fake().resolveCallError;
        }
        dnssd::DNSServiceRef ref = newRef();
        ref->resolveReply = callBack;
        ref->context = context;
        fake()._resolveQueue = std::move(fake().resolveScript);
        fake().resolveScript.clear();
        for (std::size_t i = 0; i < fake()._resolveQueue.size(); ++i) {
            wake(ref);
        }
        *sdRef = ref;
        return 0;
    }

    static int sockFd(dnssd::DNSServiceRef ref) { return ref->readEnd.get(); }

    static dnssd::DNSServiceErrorType processResult(dnssd::DNSServiceRef ref) {
        char byte = 0;
        while (::read(ref->readEnd.get(), &byte, 1) == 1 && ref->browse) {
        }
        if (ref->browse) {
            std::deque<BrowseAnswer> answers = std::move(fake()._browseQueue);
            fake()._browseQueue.clear();
            for (const BrowseAnswer& answer : answers) {
                ref->browseReply(ref, answer.flags, answer.interfaceIndex, answer.error, answer.name.c_str(),
                                 "_brisca-dvr._tcp.", "local.", ref->context);
            }
            return 0;
        }
        if (fake()._resolveQueue.empty()) {
            return 0;
        }
        const std::optional<ResolveAnswer> answer = fake()._resolveQueue.front();
        fake()._resolveQueue.pop_front();
        if (answer) {
            const std::uint16_t port = static_cast<std::uint16_t>((answer->port >> 8) | (answer->port << 8));
            ref->resolveReply(ref, 0, 1, answer->error, "Recorder._brisca-dvr._tcp.local.",
                              answer->host.c_str(), port, static_cast<std::uint16_t>(answer->txt.size()),
                              reinterpret_cast<const unsigned char*>(answer->txt.data()), ref->context);
        }
        return 0;
    }

    static void deallocate(dnssd::DNSServiceRef ref) {
        if (ref == fake()._browseRef) {
            fake()._browseRef = nullptr;
        }
        fake()._refs.erase(ref);
        --fake().liveRefs;
    }

    static std::uint16_t txtCount(std::uint16_t txtLen, const void* txtRecord) {
        return static_cast<std::uint16_t>(fakednssd::txtItems(txtLen, txtRecord).size());
    }
    static dnssd::DNSServiceErrorType txtItem(std::uint16_t txtLen, const void* txtRecord,
                                              std::uint16_t itemIndex, std::uint16_t keyBufLen, char* key,
                                              std::uint8_t* valueLen, const void** value) {
        return fakednssd::txtItemAt(txtLen, txtRecord, itemIndex, keyBufLen, key, valueLen, value);
    }

    static inline FakeDnsSd* _current = nullptr;
    std::map<dnssd::DNSServiceRef, std::unique_ptr<dnssd::ServiceRefRecord>> _refs;
    dnssd::DNSServiceRef _browseRef = nullptr;
    std::deque<BrowseAnswer> _browseQueue;
    std::deque<std::optional<ResolveAnswer>> _resolveQueue;
};

// Waits without waiting: a pass answers at once whether the socket is readable now, and counts.
class CountingWaiter final : public IResolveWaiter {
public:
    int passes = 0;
    int depth = 0;
    int resolvesBegun = 0;
    std::chrono::milliseconds lastPass{0};
    // Runs at the start of each pass, as the window's other messages would.
    std::function<void()> duringPass;

    void beginResolve() override {
        ++depth;
        ++resolvesBegun;
    }
    void endResolve() override { --depth; }
    Wake waitReadable(int fd, std::chrono::milliseconds pass) override {
        ++passes;
        lastPass = pass;
        if (duringPass) {
            duringPass();
        }
        pollfd watched{fd, POLLIN, 0};
        return ::poll(&watched, 1, 0) > 0 ? Wake::readable : Wake::timeout;
    }
};

}  // namespace monitor::testing
