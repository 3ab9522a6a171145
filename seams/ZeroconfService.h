#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Site.h"
#include "seams/DnsSdApi.h"

// One recorder announced on the local network, as the discovery browser found it, and its
// resolve into a Site that the connect road uses like a stored one. Everything runs on the UI
// thread.
namespace monitor {

class IResolveWaiter;

// What a record needs for its resolve; the browser that makes the records owns all three.
struct ResolveTools {
    const dnssd::DnsSdApi& api;
    IResolveWaiter& waiter;
    std::chrono::milliseconds pass;
};

class ZeroconfService {
public:
    static constexpr const char* kServiceType = "_brisca-dvr._tcp";
    static constexpr const char* kResolveDomain = "local.";
    // Waits of one resolve before it gives up (about 5.1 s at 100 ms a pass).
    static constexpr int kResolvePasses = 51;
    // The highest announced port that leaves the playback and setup ports (p + 1, p + 2) real.
    static constexpr std::uint16_t kHighestPort = 65533;

    // rawName: the name as announced (any bytes); the site is a new default one.
    ZeroconfService(ResolveTools tools, std::uint32_t interfaceIndex, std::string_view rawName);
    // Releases a running resolve's reference.
    ~ZeroconfService();
    ZeroconfService(const ZeroconfService&) = delete;
    ZeroconfService& operator=(const ZeroconfService&) = delete;

    std::uint32_t interfaceIndex() const { return _interfaceIndex; }
    // The name as shown: invalid UTF-8 repaired.
    const std::string& name() const { return _name; }
    // The name as announced, which resolves and withdrawals match.
    const std::string& rawName() const { return _rawName; }
    // The TXT values of the last successful resolve, by key, repaired.
    const std::map<std::string, std::string>& txt() const { return _txt; }
    std::optional<std::string> txtValue(const std::string& key) const;
    bool resolving() const { return _resolving; }
    // A resolve has filled the site: only then may it be connected or dragged.
    bool resolved() const { return _resolved; }
    const app::Site& site() const { return _site; }
    app::Site& site() { return _site; }

    // Resolves the recorder in "local." on its interface and waits up to kResolvePasses passes
    // for the answer. True only once the library's answer filled the site: the name, the host
    // target as the address, the ports p, p + 1, p + 2, the camera and audio counts of TXT
    // keys "v" and "a" (16 when missing, held to 0..16) and no login. False, with the site
    // and TXT values as they were, while another resolve of this record runs, when the call
    // fails, when the answer reports an error or a port of 0 or above kHighestPort, and after
    // the last pass, and when the record is deleted during the wait (the browse stopped); each
    // failure but the first is traced.
    bool resolve();

private:
    enum class Answer { none, filled, refused };

    static void resolveReply(dnssd::DNSServiceRef sdRef, dnssd::DNSServiceFlags flags,
                             std::uint32_t interfaceIndex, dnssd::DNSServiceErrorType errorCode,
                             const char* fullname, const char* hosttarget, std::uint16_t port,
                             std::uint16_t txtLen, const unsigned char* txtRecord, void* context);
    Answer takeAnswer(dnssd::DNSServiceErrorType errorCode, const char* fullname, const char* hosttarget,
                      std::uint16_t networkPort, std::uint16_t txtLen, const unsigned char* txtRecord);
    std::map<std::string, std::string> readTxt(std::uint16_t txtLen, const unsigned char* txtRecord) const;
    // alive turns false when the record is deleted during a pass.
    bool waitForAnswer(dnssd::DNSServiceRef ref, const bool& alive);
    void releaseResolve();

    ResolveTools _tools;
    std::uint32_t _interfaceIndex;
    std::string _rawName;
    std::string _name;
    std::map<std::string, std::string> _txt;
    dnssd::DNSServiceRef _resolveRef = nullptr;
    bool _resolving = false;
    bool _resolved = false;
    Answer _answer = Answer::none;
    app::Site _site;
    // False once the record is deleted; a resolve on the stack holds a share.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The decimal count of a TXT value as the C runtime reads it, held to 0..16; 16 for no value.
int txtCount(const std::optional<std::string>& value);

}  // namespace monitor
