/*
 * Keeps an IPv4 address as text plus a port in host byte order, and converts it to and from
 * sockaddr_in. Host names go through a replaceable resolver held in one process-wide atomic
 * pointer, while dotted text skips it. The functions that fill an address clear the empty flag as
 * their last step, and toSockaddr() refuses an address that still has it.
 */
#include "network/socket/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "network/socket/SocketException.h"

namespace network {

namespace {

// Copies at most room characters and always terminates; destination holds room + 1 bytes.
void copyText(char* destination, std::size_t room, const char* text) {
    const std::size_t length = strnlen(text, room);
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

class SystemResolver final : public INameResolver {
public:
    int resolve(const char* host, std::string& dottedAddress) override {
        addrinfo hints{};
        // Restricting the family to IPv4 is what makes the cast of ai_addr to sockaddr_in below
        // valid.
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        const int result = getaddrinfo(host, nullptr, &hints, &found);
        if (result != 0) {
            return result;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        freeaddrinfo(found);
        dottedAddress = text;
        return 0;
    }
};

SystemResolver systemResolver;
std::atomic<INameResolver*> installedResolver{nullptr};

INameResolver& resolver() {
    INameResolver* installed = installedResolver.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : systemResolver;
}

bool isDotted(const char* text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text, &parsed) == 1;
}

}  // namespace

// A null pointer stands for the system resolver, so handing the answer back to this function
// restores the previous state even when nothing was installed before.
INameResolver* setNameResolver(INameResolver* replacement) {
    return installedResolver.exchange(replacement, std::memory_order_acq_rel);
}

SocketAddress::SocketAddress(const char* host, std::uint16_t port) : SocketAddress() {
    setAddress(host, port);
}

void SocketAddress::clear() {
    std::memset(_hostName, 0, sizeof _hostName);
    std::memset(_address, 0, sizeof _address);
    _port = 0;
    _empty = true;
}

void SocketAddress::setAddress(const char* host, std::uint16_t port) {
    if (isDotted(host)) {
        copyText(_address, kAddressLength, host);
    } else {
        std::string dotted;
        const int result = resolver().resolve(host, dotted);
        if (result != 0) {
            // Thrown before any member changes, so a failed lookup leaves the old address and port
            // in place.
            throw SocketAddressInfoException(result);
        }
        copyText(_address, kAddressLength, dotted.c_str());
    }
    _port = port;
    _empty = false;
}

void SocketAddress::set(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    copyText(_address, kAddressLength, text);
    copyText(_hostName, kHostNameLength, "Unknown");
    _port = ntohs(address.sin_port);
    _empty = false;
}

void SocketAddress::setLocal(std::uint16_t port) {
    const SocketAddress& local = localAddress();
    std::memcpy(_hostName, local._hostName, sizeof _hostName);
    std::memcpy(_address, local._address, sizeof _address);
    _port = port;
    _empty = false;
}

bool SocketAddress::toSockaddr(sockaddr_in& out) const {
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(_port);
    // On false, out already carries the family and port, so callers must test the result and not
    // look at out.
    return !_empty && inet_pton(AF_INET, _address, &out.sin_addr) == 1;
}

const SocketAddress& SocketAddress::localAddress() {
    // Initialised once, even with several threads calling; if the lambda throws, nothing is stored
    // and the next call tries again.
    static const SocketAddress local = [] {
        SocketAddress address;
        char name[kHostNameLength + 1] = {};
        // The array is zeroed and one byte longer than gethostname is told, so a name of the full
        // 64 characters still ends in a zero.
        if (gethostname(name, kHostNameLength) != 0) {
            throw SocketException(errno);
        }
        copyText(address._hostName, kHostNameLength, name);
        copyText(address._address, kAddressLength, "0.0.0.0");
        address._empty = false;
        return address;
    }();
    return local;
}

}  // namespace network
