#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A client of the recorder protocol written by hand from the wire layout, with plain BSD
// sockets and byte vectors, so that it shares no code with the simulator it tests.
namespace recsim::testing {

using Bytes = std::vector<std::uint8_t>;

// The client's 20-byte type 1 packet: header, "QBNP", version 1, not compatible, profile bytes
// 1 and 1, option 13 with length 0, one zero byte of padding.
inline const Bytes kClientHello = {0x06, 0x17, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 'Q',  'B',
                                   'N',  'P',  0x01, 0x00, 0x01, 0x01, 0x0D, 0x00, 0x00, 0x00};

struct RawPacket {
    std::uint16_t magic = 0;
    std::uint16_t type = 0;
    std::uint32_t length = 0;  // as announced
    Bytes payload;             // what was read of it
};

inline std::uint16_t be16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

inline std::uint32_t be32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) << 24 |
           static_cast<std::uint32_t>(bytes.at(at + 1)) << 16 |
           static_cast<std::uint32_t>(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
}

// A packet with the payload padded to 4 bytes.
inline Bytes packetBytes(std::uint16_t type, Bytes payload = {}) {
    while (payload.size() % 4 != 0) {
        payload.push_back(0);
    }
    const auto length = static_cast<std::uint32_t>(payload.size());
    Bytes bytes;
    bytes.reserve(8 + payload.size());
    for (const int shift : {8, 0}) {
        bytes.push_back(static_cast<std::uint8_t>(0x0617 >> shift));
    }
    for (const int shift : {8, 0}) {
        bytes.push_back(static_cast<std::uint8_t>(type >> shift));
    }
    for (const int shift : {24, 16, 8, 0}) {
        bytes.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    for (const std::uint8_t byte : payload) {
        bytes.push_back(byte);
    }
    return bytes;
}

inline void appendString(Bytes& out, std::string_view text) {
    out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

inline std::array<std::uint8_t, 16> md5(const Bytes& input) {
    std::array<std::uint8_t, 16> digest{};
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("no MD5");
    }
    return digest;
}

// The type 2 packet: user, u8 16, MD5(password, key), "md5".
inline Bytes loginBytes(std::string_view user, std::string_view password,
                        const std::array<std::uint8_t, 4>& key) {
    Bytes input(password.begin(), password.end());
    input.insert(input.end(), key.begin(), key.end());
    const auto digest = md5(input);
    Bytes payload;
    appendString(payload, user);
    payload.push_back(16);
    payload.insert(payload.end(), digest.begin(), digest.end());
    appendString(payload, "md5");
    return packetBytes(2, payload);
}

// The options of a type 1 reply split by their declared lengths: id -> value bytes.
struct ReplyOptions {
    std::string name;
    int version = 0;
    std::uint8_t compatible = 0;
    std::vector<std::pair<int, Bytes>> options;

    const Bytes* find(int id) const {
        for (const auto& [optionId, value] : options) {
            if (optionId == id) {
                return &value;
            }
        }
        return nullptr;
    }
    std::array<std::uint8_t, 4> key() const {
        std::array<std::uint8_t, 4> key{};
        if (const Bytes* value = find(4); value != nullptr && value->size() == 4) {
            std::copy(value->begin(), value->end(), key.begin());
        }
        return key;
    }
};

inline ReplyOptions splitReply(const Bytes& payload) {
    ReplyOptions reply;
    reply.name.assign(payload.begin(), payload.begin() + 4);
    reply.version = static_cast<std::int8_t>(payload.at(4));
    reply.compatible = payload.at(5);
    std::size_t at = 8;
    while (at + 3 <= payload.size() && payload[at] != 0) {
        const int id = payload[at];
        const std::size_t length = be16(payload, at + 1);
        at += 3;
        if (at + length > payload.size()) {
            throw std::runtime_error("option " + std::to_string(id) + " runs past the payload");
        }
        reply.options.emplace_back(id, Bytes(payload.begin() + static_cast<std::ptrdiff_t>(at),
                                             payload.begin() + static_cast<std::ptrdiff_t>(at + length)));
        at += length;
    }
    return reply;
}

class RawClient {
public:
    explicit RawClient(std::uint16_t port) : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
        }
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    int fd() const { return _fd; }
    void close() {
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

    bool send(const Bytes& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Exactly n bytes, unless the peer closes or stays silent for the time-out.
    std::optional<Bytes> receiveBytes(std::size_t n, int timeoutMs = 5000) {
        Bytes bytes(n);
        std::size_t got = 0;
        while (got < n) {
            pollfd watch{_fd, POLLIN, 0};
            if (::poll(&watch, 1, timeoutMs) != 1) {
                return std::nullopt;
            }
            const ssize_t r = ::recv(_fd, bytes.data() + got, n - got, 0);
            if (r <= 0) {
                _lastError = r < 0 ? errno : 0;
                return std::nullopt;
            }
            got += static_cast<std::size_t>(r);
        }
        return bytes;
    }

    // The next packet; payloads above 1 MiB and negative lengths are not read (only the header).
    std::optional<RawPacket> receive(int timeoutMs = 5000) {
        const auto header = receiveBytes(8, timeoutMs);
        if (!header) {
            return std::nullopt;
        }
        RawPacket packet;
        packet.magic = be16(*header, 0);
        packet.type = be16(*header, 2);
        packet.length = be32(*header, 4);
        if (packet.length > 0 && packet.length <= 0x100000) {
            auto payload = receiveBytes(packet.length, timeoutMs);
            if (!payload) {
                return std::nullopt;
            }
            packet.payload = std::move(*payload);
        }
        return packet;
    }

    // Waits for the peer's close: 0 for an orderly close, the errno of a reset, -1 when data
    // came or the time-out passed first.
    int waitForClose(int timeoutMs = 5000) {
        pollfd watch{_fd, POLLIN, 0};
        if (::poll(&watch, 1, timeoutMs) != 1) {
            return -1;
        }
        std::uint8_t byte = 0;
        const ssize_t r = ::recv(_fd, &byte, 1, 0);
        if (r == 0) {
            return 0;
        }
        return r < 0 ? errno : -1;
    }

    // True when nothing can be read at this moment.
    bool nothingPending() {
        std::uint8_t byte = 0;
        const ssize_t r = ::recv(_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    // Handshake and login; answers the reply options and the login reply, or nullopt.
    struct LoginOutcome {
        ReplyOptions reply;
        RawPacket loginReply;
    };
    std::optional<LoginOutcome> logIn(std::string_view user, std::string_view password) {
        if (!send(kClientHello)) {
            return std::nullopt;
        }
        auto reply = receive();
        if (!reply || reply->type != 1) {
            return std::nullopt;
        }
        LoginOutcome outcome;
        outcome.reply = splitReply(reply->payload);
        if (!send(loginBytes(user, password, outcome.reply.key()))) {
            return std::nullopt;
        }
        auto loginReply = receive();
        if (!loginReply || loginReply->type != 3) {
            return std::nullopt;
        }
        outcome.loginReply = std::move(*loginReply);
        return outcome;
    }

    int lastError() const { return _lastError; }

private:
    int _fd;
    int _lastError = 0;
};

}  // namespace recsim::testing
