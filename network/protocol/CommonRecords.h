#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "network/protocol/NetStruct.h"

namespace network {

// The protocol record that opens every handshake: 4 name characters, i8 version, bool
// compatible flag, two profile bytes (each 1 to 3, anything else read as 0).
struct Protocol : INetStruct {
    std::array<char, 4> name{};
    std::int8_t version = 0;
    bool compatible = false;
    std::uint8_t firstProfile = 0;
    std::uint8_t secondProfile = 0;

    // The client's own record: "QBNP", version 1, not compatible, profiles 1 and 1.
    static const Protocol& local();

    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

enum ServiceProfile : std::uint8_t { kProfileLive = 1, kProfilePlayback = 2, kProfileSetup = 3 };

// Option 1: the services the recorder offers on this port. The client keeps at most 16.
struct ProfileList : ISyncOption {
    struct Entry {
        std::uint8_t profile = 0;  // 1 live, 2 playback, 3 setup, 0 anything else
        std::uint8_t second = 0;
        bool flag = false;
    };
    static constexpr int kMaxEntries = 16;

    std::array<Entry, kMaxEntries> entries{};
    int count = 0;

    bool contains(std::uint8_t profile) const;

    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
    int length() const override { return 1 + 3 * count; }
    std::uint8_t optionId() const override { return 1; }
};

// Option 2: what the recorder is. The code is kept only when it is a known model.
struct ProductInfo : ISyncOption {
    static constexpr std::size_t kTextLength = 16;
    // The one model whose counts are implied when it does not describe itself, and that has a
    // single storage.
    static constexpr std::uint32_t kFixedModel = 204;
    // The model codes the client knows.
    static constexpr std::array<std::uint32_t, 22> kKnownCodes = {1,    104,  108,  116,  204,  208, 216, 304,
                                                                  308,  316,  404,  408,  416,  504, 508, 516,
                                                                  1004, 1008, 1016, 2004, 2008, 2016};
    static bool isKnownCode(std::uint32_t code);

    std::uint8_t kind = 0;  // 1 to 5, anything else read as 0
    std::uint32_t code = 0;
    char first[kTextLength + 1] = {};
    char second[kTextLength + 1] = {};

    void clear() { *this = ProductInfo(); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
    int length() const override;
    std::uint8_t optionId() const override { return 2; }
};

// Option 3: the recorder's edition.
struct RemoteOemInfo : ISyncOption {
    static constexpr std::size_t kTextLength = 32;

    bool flag = false;  // true only when the wire value is 1
    char text[kTextLength + 1] = {};

    void clear() { *this = RemoteOemInfo(); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
    int length() const override;
    std::uint8_t optionId() const override { return 3; }
};

// Option 4: the 4-byte login key, kept in the order received.
struct EncryptionKey : ISyncOption {
    std::array<std::uint8_t, 4> key{};

    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
    int length() const override { return 4; }
    std::uint8_t optionId() const override { return 4; }
};

// Option 5: the recorder's hardware.
struct RemoteSystemInfo : ISyncOption {
    static constexpr std::size_t kTextLength = 32;

    std::array<std::uint8_t, 6> mac{};
    std::uint8_t signalType = 0;  // 1 to 3, anything else read as 0
    std::uint8_t cameraCount = 0;
    std::uint8_t audioCount = 0;
    std::uint8_t thirdCount = 0;
    std::uint8_t sensorCount = 0;
    std::uint8_t alarmCount = 0;
    char text[kTextLength + 1] = {};

    void clear() { *this = RemoteSystemInfo(); }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
    int length() const override;
    std::uint8_t optionId() const override { return 5; }
};

// Option 13: the client and the recorder probe each other with the newer alive check. It has
// no value; the client sends one process-wide instance.
struct NewAliveCheckOption : ISyncOption {
    static const NewAliveCheckOption& instance();

    void deserialize(ByteBuffer& /*buffer*/) override {}
    void serialize(ByteBuffer& /*buffer*/) const override {}
    int length() const override { return 0; }
    std::uint8_t optionId() const override { return 13; }
};

// The login reply: result code (1 success, 3 unknown user, 4 invalid password, 5 permission
// denied; 1 to 5 kept, anything else 0), a first value, and a second value that is -1 when the
// recorder sent none.
struct LoginResult : INetStruct {
    enum Code : int {
        kFailed = 0,
        kSucceeded = 1,
        kUnknownUser = 3,
        kInvalidPassword = 4,
        kPermissionDenied = 5
    };

    int code = 0;
    std::uint32_t firstValue = 0;
    std::int32_t secondValue = -1;

    bool isSucceeded() const { return code == kSucceeded; }
    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

// The recorder's farewell (type 6): a reason, a short text and a value.
struct FinOption : INetStruct {
    static constexpr std::size_t kTextLength = 15;

    std::int8_t reason = 0;
    char text[kTextLength + 1] = {};
    std::uint16_t value = 0;

    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

// The login request (type 2): user name, the 16-byte digest and the method "md5".
struct LoginRequest : INetStruct {
    static constexpr std::size_t kUserLength = 16;

    char user[kUserLength + 1] = {};
    std::array<std::uint8_t, 16> digest{};

    // The digest of the password characters (at most 16) followed by the 4 key bytes.
    static std::array<std::uint8_t, 16> digestOf(const char* password, std::span<const std::uint8_t, 4> key);

    void deserialize(ByteBuffer& buffer) override;
    void serialize(ByteBuffer& buffer) const override;
};

}  // namespace network
