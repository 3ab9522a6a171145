#pragma once

#include <cstdint>

// The seven functions of the dns_sd programming interface that discovery calls, declared here
// from the interface's documentation so that no development package is needed: the library is
// Avahi's compatibility library, loaded by name at run time (Zeroconf), and a test hands in a
// table of its own. The names and types are the interface's own.
namespace monitor::dnssd {

// An opaque reference to one running operation; the library owns what it points at.
struct ServiceRefRecord;
using DNSServiceRef = ServiceRefRecord*;
using DNSServiceFlags = std::uint32_t;
using DNSServiceErrorType = std::int32_t;

inline constexpr DNSServiceErrorType kDNSServiceErr_NoError = 0;
// More answers are already queued: the batch goes on.
inline constexpr DNSServiceFlags kDNSServiceFlagsMoreComing = 0x1;
// A browse answer announces a service; without it, the service was withdrawn.
inline constexpr DNSServiceFlags kDNSServiceFlagsAdd = 0x2;

// serviceName, regtype and replyDomain are valid only during the call.
using DNSServiceBrowseReply = void (*)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                       std::uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                       const char* serviceName, const char* regtype, const char* replyDomain,
                                       void* context);
// port is in network byte order; txtRecord holds txtLen bytes of length-prefixed strings. All
// pointers are valid only during the call, and undefined when errorCode is not 0.
using DNSServiceResolveReply = void (*)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                        std::uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                        const char* fullname, const char* hosttarget, std::uint16_t port,
                                        std::uint16_t txtLen, const unsigned char* txtRecord, void* context);

// The table of the seven functions. A filled table has every entry set.
struct DnsSdApi {
    // Fills *sdRef and answers 0, or answers an error and leaves it unset. domain null: the
    // default browse domains.
    DNSServiceErrorType (*DNSServiceBrowse)(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                            std::uint32_t interfaceIndex, const char* regtype,
                                            const char* domain, DNSServiceBrowseReply callBack,
                                            void* context) = nullptr;
    DNSServiceErrorType (*DNSServiceResolve)(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                             std::uint32_t interfaceIndex, const char* name,
                                             const char* regtype, const char* domain,
                                             DNSServiceResolveReply callBack, void* context) = nullptr;
    // The socket the answers arrive on; readable when DNSServiceProcessResult has work.
    int (*DNSServiceRefSockFD)(DNSServiceRef sdRef) = nullptr;
    // Reads the pending answers and runs the operation's callback for each, on the caller's
    // thread.
    DNSServiceErrorType (*DNSServiceProcessResult)(DNSServiceRef sdRef) = nullptr;
    // Ends the operation; its socket closes.
    void (*DNSServiceRefDeallocate)(DNSServiceRef sdRef) = nullptr;
    std::uint16_t (*TXTRecordGetCount)(std::uint16_t txtLen, const void* txtRecord) = nullptr;
    // Writes the key, zero-ended, into key (keyBufLen bytes: 256 hold any key) and points *value
    // at the value's *valueLen bytes inside the record (null for a key without a value).
    DNSServiceErrorType (*TXTRecordGetItemAtIndex)(std::uint16_t txtLen, const void* txtRecord,
                                                   std::uint16_t itemIndex, std::uint16_t keyBufLen,
                                                   char* key, std::uint8_t* valueLen,
                                                   const void** value) = nullptr;
};

}  // namespace monitor::dnssd
