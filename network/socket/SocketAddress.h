#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace network {

// Turns a host name into a dotted IPv4 text. The product resolves through the system
// (getaddrinfo); tests install a table so that no query leaves the machine.
class INameResolver {
public:
    virtual ~INameResolver() = default;
    // 0 and the first IPv4 address of the host in dotted form, or an EAI_* code.
    virtual int resolve(const char* host, std::string& dottedAddress) = 0;
};

// Installs the resolver that SocketAddress uses (nullptr: the system's) and answers the one it
// replaces. The resolver must outlive its installation.
INameResolver* setNameResolver(INameResolver* resolver);

// An IPv4 address and port with its texts: the host name (up to 64 characters; "Unknown" for an
// address taken from a socket) and the dotted address (up to 32). A plain value.
class SocketAddress {
public:
    static constexpr std::size_t kHostNameLength = 64;
    static constexpr std::size_t kAddressLength = 32;

    // The empty address.
    SocketAddress() { clear(); }
    // See setAddress().
    SocketAddress(const char* host, std::uint16_t port);

    void clear();
    // A dotted host is taken as it stands; any other text is resolved to its first IPv4
    // address, and a failure throws SocketAddressInfoException. The host-name text is left as
    // it was.
    void setAddress(const char* host, std::uint16_t port);
    // From a system address: host name "Unknown".
    void set(const sockaddr_in& address);
    // The local machine's name, address 0.0.0.0, and the given port.
    void setLocal(std::uint16_t port);

    // nullptr when empty.
    const char* address() const { return _empty ? nullptr : _address; }
    const char* hostName() const { return _empty ? nullptr : _hostName; }
    std::uint16_t port() const { return _port; }
    bool isEmpty() const { return _empty; }

    // The system form; false when the address text is not dotted IPv4 (or the address is empty).
    bool toSockaddr(sockaddr_in& out) const;

    // The process-wide local address: this computer's name, 0.0.0.0, port 0. Computed on first
    // use; a failing gethostname throws SocketException.
    static const SocketAddress& localAddress();

private:
    char _hostName[kHostNameLength + 1];
    char _address[kAddressLength + 1];
    std::uint16_t _port;
    bool _empty;
};

}  // namespace network
