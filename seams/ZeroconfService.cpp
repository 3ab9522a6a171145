/*
 * Turns one announced recorder into a connectable site by running a DNS-SD resolve to its end
 * within a single call. resolve() starts the request, and waitForAnswer() alternates socket waits
 * with DNSServiceProcessResult. From inside that function the library calls resolveReply(), which
 * passes the data to takeAnswer() and leaves the outcome in _answer for the loop to read. A wait
 * may run window events that delete the record, so the code on the stack checks the shared _alive
 * flag before it touches a member again.
 */
#include "seams/ZeroconfService.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <memory>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "foundation/Utf8.h"
#include "seams/IResolveWaiter.h"

namespace monitor {
namespace {

// Holds the largest key the interface allows.
constexpr std::size_t kKeyBuffer = 256;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

int txtCount(const std::optional<std::string>& value) {
    if (!value) {
        return app::Site::kCameras;
    }
    // strtol reads the leading digits and gives 0 when there are none: "4ch" becomes 4, "x" and an
    // empty value become 0, "-3" is raised to 0 and "40" is lowered to 16.
    const long count = std::strtol(value->c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(count, 0, app::Site::kCameras));
}

ZeroconfService::ZeroconfService(ResolveTools tools, std::uint32_t interfaceIndex, std::string_view rawName)
    : _tools(tools),
      _interfaceIndex(interfaceIndex),
      _rawName(rawName),
      _name(foundation::repairUtf8(rawName)) {}

ZeroconfService::~ZeroconfService() {
    *_alive = false;
    // After the deallocation the library no longer calls resolveReply() with a pointer to this
    // record.
    releaseResolve();
}

std::optional<std::string> ZeroconfService::txtValue(const std::string& key) const {
    const auto found = _txt.find(key);
    return found != _txt.end() ? std::optional<std::string>(found->second) : std::nullopt;
}

void ZeroconfService::releaseResolve() {
    if (_resolveRef != nullptr) {
        _tools.api.DNSServiceRefDeallocate(_resolveRef);
        // The guard in resolve() and the destructor both come here, so the cleared pointer keeps
        // the later call from deallocating twice.
        _resolveRef = nullptr;
    }
}

bool ZeroconfService::resolve() {
    // The events run by a wait can lead back here; a second resolve would overwrite the
    // _resolveRef and _answer of the first.
    if (_resolving) {
        return false;
    }
    // The wait runs the window's events, which may delete this record (the browse stopped as
    // the window closed): from then on nothing of it is touched, and its destructor has already
    // released the reference.
    const std::shared_ptr<bool> alive = _alive;
    // Taken out of _tools now, because the guard still needs the waiter after the record is gone.
    IResolveWaiter& waiter = _tools.waiter;
    // Whatever way the resolve ends, the reference goes and the browse answers flow again.
    struct Running {
        ZeroconfService& service;
        // Refers to the bool held by the shared pointer above, which is declared before the guard
        // and therefore outlives it.
        const bool& alive;
        IResolveWaiter& waiter;
        Running(ZeroconfService& running, const bool& living, IResolveWaiter& waiting)
            : service(running), alive(living), waiter(waiting) {
            service._resolving = true;
            waiter.beginResolve();
        }
        ~Running() {
            if (alive) {
                service.releaseResolve();
                service._resolving = false;
            }
            // Pairs with beginResolve() in the constructor and is due even when the record has
            // died, so it stands outside the check.
            waiter.endResolve();
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(*this, *alive, waiter);

    dnssd::DNSServiceRef ref = nullptr;
    const dnssd::DNSServiceErrorType error =
        _tools.api.DNSServiceResolve(&ref, 0, _interfaceIndex, _rawName.c_str(), kServiceType, kResolveDomain,
                                     &ZeroconfService::resolveReply, this);
    // Stored before the wait, so that either the guard or the destructor, whichever runs first,
    // can release it.
    _resolveRef = ref;
    if (error != dnssd::kDNSServiceErr_NoError) {
        foundation::tracePrint("ERROR: %u", static_cast<unsigned>(error));
        return false;
    }
    return waitForAnswer(ref, *alive);
}

bool ZeroconfService::waitForAnswer(dnssd::DNSServiceRef ref, const bool& alive) {
    const dnssd::DnsSdApi& api = _tools.api;
    IResolveWaiter& waiter = _tools.waiter;
    const std::chrono::milliseconds passLength = _tools.pass;
    const int fd = api.DNSServiceRefSockFD(ref);
    if (fd < 0) {
        foundation::tracePrint("RESOLVING FAILED: no socket");
        return false;
    }
    // Cleared for each resolve, since the outcome of an earlier one would otherwise end the loop
    // at its first processed result.
    _answer = Answer::none;
    // A wake that brought no answer uses up a pass just as a timeout does, so such wakes can end
    // the wait sooner than 51 full pass lengths.
    for (int pass = 0; pass < kResolvePasses; ++pass) {
        const IResolveWaiter::Wake wake = waiter.waitReadable(fd, passLength);
        // Comes before any use of the wake: when the record is gone its destructor has already
        // released ref, and processing it would touch freed memory.
        if (!alive) {
            foundation::tracePrint("RESOLVING ENDED: the recorder is gone");
            return false;
        }
        if (wake == IResolveWaiter::Wake::error) {
            return false;
        }
        if (wake == IResolveWaiter::Wake::timeout) {
            continue;
        }
        // A readable socket need not carry the answer yet: only a callback that filled the
        // site ends the wait with success.
        const dnssd::DNSServiceErrorType error = api.DNSServiceProcessResult(ref);
        if (error != dnssd::kDNSServiceErr_NoError) {
            foundation::tracePrint("DNS SERVICE ERROR: %d", error);
            return false;
        }
        if (_answer != Answer::none) {
            return _answer == Answer::filled;
        }
    }
    foundation::tracePrint("RESOLVING FAILED!");
    return false;
}

void ZeroconfService::resolveReply(dnssd::DNSServiceRef, dnssd::DNSServiceFlags, std::uint32_t,
                                   dnssd::DNSServiceErrorType errorCode, const char* fullname,
                                   const char* hosttarget, std::uint16_t port, std::uint16_t txtLen,
                                   const unsigned char* txtRecord, void* context) {
    // The context is the record that resolve() passed as this.
    auto* service = static_cast<ZeroconfService*>(context);
    // Nothing may unwind into the library's C frames.
    try {
        service->_answer = service->takeAnswer(errorCode, fullname, hosttarget, port, txtLen, txtRecord);
    } catch (const foundation::Exception& error) {
        foundation::tracePrint("RESOLVE ANSWER REFUSED: %s", error.getMessage());
        // Refused rather than none, so that the wait ends now instead of running through its
        // remaining passes.
        service->_answer = Answer::refused;
    } catch (const std::exception& error) {
        foundation::tracePrint("RESOLVE ANSWER REFUSED: %s", error.what());
        service->_answer = Answer::refused;
    }
}

ZeroconfService::Answer ZeroconfService::takeAnswer(dnssd::DNSServiceErrorType errorCode,
                                                    const char* fullname, const char* hosttarget,
                                                    std::uint16_t networkPort, std::uint16_t txtLen,
                                                    const unsigned char* txtRecord) {
    if (errorCode != dnssd::kDNSServiceErr_NoError) {
        foundation::tracePrint("DNS SERVICE ERROR: %d", errorCode);
        return Answer::refused;
    }
    const std::string host = foundation::repairUtf8(orEmpty(hosttarget));
    // The library gives the port in network byte order: on a little-endian machine 0x901F becomes
    // 0x1F90, which is 8080.
    const std::uint16_t port = ntohs(networkPort);
    foundation::tracePrint("RESOLVED: %s, %s, %u", foundation::repairUtf8(orEmpty(fullname)).c_str(),
                           host.c_str(), static_cast<unsigned>(port));
    // The two ports after this one must fit 16 bits as well: 65533 gives 65534 and 65535, while
    // 65534 would need 65536.
    if (port == 0 || port > kHighestPort) {
        foundation::tracePrint("RESOLVE REFUSED: port %u leaves no live, playback and setup port",
                               static_cast<unsigned>(port));
        return Answer::refused;
    }
    std::map<std::string, std::string> txt = readTxt(txtLen, txtRecord);
    const auto valueOf = [&txt](const char* key) {
        const auto found = txt.find(key);
        return found != txt.end() ? std::optional<std::string>(found->second) : std::nullopt;
    };
    // The changes go to a copy that is moved in at the end, so an exception from one of the
    // setters leaves the record's site and TXT values as they were.
    app::Site site = _site;
    site.setCounts(txtCount(valueOf("v")), txtCount(valueOf("a")), site.getSensorCount(),
                   site.getAlarmCount());
    site.setName(_name);
    site.setAddress(host);
    site.setPorts(port, port + 1, port + 2);
    site.setAccount(nullptr, nullptr, false);
    _site = std::move(site);
    _txt = std::move(txt);
    _resolved = true;
    return Answer::filled;
}

std::map<std::string, std::string> ZeroconfService::readTxt(std::uint16_t txtLen,
                                                            const unsigned char* txtRecord) const {
    std::map<std::string, std::string> txt;
    if (txtRecord == nullptr) {
        return txt;
    }
    const std::uint16_t count = _tools.api.TXTRecordGetCount(txtLen, txtRecord);
    for (std::uint16_t index = 0; index < count; ++index) {
        std::array<char, kKeyBuffer> key{};
        std::uint8_t valueLength = 0;
        const void* value = nullptr;
        // An entry the library cannot deliver, such as one whose key does not fit the buffer, is
        // skipped and the others are still read.
        if (_tools.api.TXTRecordGetItemAtIndex(txtLen, txtRecord, index,
                                               static_cast<std::uint16_t>(key.size()), key.data(),
                                               &valueLength, &value) != dnssd::kDNSServiceErr_NoError) {
            continue;
        }
        key.back() = '\0';
        std::string keyText = foundation::repairUtf8(key.data());
        // The value is a run of counted bytes without a terminator, hence the explicit length. A
        // key without a value is stored with an empty string, which is not the same as a missing
        // key: a bare "v" gives 0 cameras, no "v" at all gives 16.
        std::string valueText = value != nullptr
                                    ? foundation::repairUtf8({static_cast<const char*>(value), valueLength})
                                    : std::string();
        foundation::tracePrint("KEY = %s, VALUE = %s", keyText.c_str(), valueText.c_str());
        // Keys are compared with case, so "V" does not set the camera count, and a repeated key
        // keeps the value of its last entry.
        txt[std::move(keyText)] = std::move(valueText);
    }
    return txt;
}

}  // namespace monitor
