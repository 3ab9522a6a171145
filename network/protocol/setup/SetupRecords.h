#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace network {

class Packet;

// Packet types of the setup service (the recorder's third port).
enum SetupPacketType : std::uint16_t {
    kPacketSetupInfoRequest = 769,
    kPacketSetupFirstNotice = 771,
    kPacketSetupSecondNotice = 772,
    kPacketScreenImage = 773,
    kPacketNetworkInput = 774,
    kPacketScreenInfo = 775,
    kPacketUpgradeReady = 777,
    kPacketUpgradePackageInfo = 778,
    kPacketUpgradePackageChunk = 779,
    kPacketUpgradePackageDone = 780,
    kPacketUpgradeResult = 781,
    kPacketTitleInfo = 782,
    kPacketSetupStatus = 783,
    kPacketFileTransferGet = 1024,
    kPacketFileTransferStart = 1025,
    kPacketFileTransferData = 1026,
    kPacketFileTransferFeedBack = 1027,
};

// A key or mouse input for the recorder's mirrored setup screen. Only keys and mouse inputs
// have a wire form; any other kind goes out as an empty 774.
struct NetworkInput {
    static constexpr std::uint8_t kKey = 1;
    static constexpr std::uint8_t kMouse = 2;

    std::uint8_t kind = 0;
    std::uint8_t action = 0;
    // Key: the third field (0 from the screen control), the key code (1..9 for Delete,
    // Backspace, Home, End, Up, Down, Left, Right, Enter) and the typed character.
    std::uint16_t third = 0;
    std::uint16_t keyCode = 0;
    std::uint16_t character = 0;
    // Mouse: the button (1 left, 3 right), a fourth byte (0) and the pointer in screen pixels.
    std::uint8_t button = 0;
    std::uint8_t fourth = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;

    // action 0 press, 1 release.
    static NetworkInput key(std::uint8_t action, std::uint16_t keyCode, std::uint16_t character);
    // action 2 button down, 3 button up.
    static NetworkInput mouse(std::uint8_t action, std::uint8_t button, std::uint16_t x, std::uint16_t y);

    void serialize(Packet& packet) const;
};

// The 16 camera titles: four bytes (the second is the number of titles in use), then each
// title's 32 bytes of UTF-8 and a terminating zero. On the wire the terminators are left out:
// 4 + 16 * 32 = 516 bytes.
struct TitleInfo {
    static constexpr int kTitles = 16;
    static constexpr int kTitleBytes = 32;
    static constexpr int kWireSize = 4 + kTitles * kTitleBytes;

    std::array<std::uint8_t, 4> head{};
    std::array<std::array<char, kTitleBytes + 1>, kTitles> titles{};

    int count() const { return head[1]; }
    void setCount(int count) { head[1] = static_cast<std::uint8_t>(count); }
    // The title's text up to its first zero (at most 32 bytes).
    std::string_view title(int index) const;
    // Stores the first 32 bytes of text and terminates the field.
    void setTitle(int index, std::string_view text);

    void serialize(Packet& packet) const;
    // Reads the 516 wire bytes; every title comes back terminated.
    void deserialize(Packet& packet);
};
static_assert(sizeof(TitleInfo) == 532);

// One block of a settings file in transit. When read, data points into the received packet and
// is valid only for the callback it is handed to; when sent, it must live until the send returns.
struct FileTransferData {
    std::uint32_t size = 0;
    std::uint32_t last = 0;
    const std::uint8_t* data = nullptr;

    std::span<const std::uint8_t> bytes() const { return {data, size}; }
    void serialize(Packet& packet) const;
    // Throws ByteBufferException when the announced size passes the payload.
    void deserialize(Packet& packet);
};

// A tile of the recorder's setup screen: an image file to draw at (x, y). The bytes point into
// the received packet.
struct ScreenImage {
    static constexpr int kProtocolField = 16;

    std::uint32_t x = 0;
    std::uint32_t y = 0;
    // At most 15 characters and a zero; longer texts are cut.
    std::array<char, kProtocolField> protocol{};
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;

    std::span<const std::uint8_t> bytes() const { return {data, length}; }
    void deserialize(Packet& packet);
};

// The recorder's screen: six words, the fifth and sixth its width and height; the first four
// are passed on unread.
struct ScreenInfo {
    std::array<std::uint32_t, 6> values{};

    std::uint32_t width() const { return values[4]; }
    std::uint32_t height() const { return values[5]; }
    void deserialize(Packet& packet);
};

// The recorder is ready for an upgrade. kind is a byte-order code (2 little-endian) and value
// the package-info length the host returns in its 778; the client only carries them.
struct UpgradeReady {
    static constexpr int kTextField = 12;

    std::uint32_t kind = 0;
    std::uint32_t textLength = 0;
    // At most 11 bytes of the text and a zero; the whole announced text is consumed.
    std::array<char, kTextField> text{};
    std::uint32_t value = 0;
    std::uint32_t further = 0;

    void deserialize(Packet& packet);
};

// How an upgrade ended: code 0 success; 1 invalid package, 2 download failed, 3 temporary mount
// failed, 4 package open failed, 5 package read failed, 6 install failed, 7 upgrading already,
// 8 cancelled, 9 version incompatible.
struct UpgradeResult {
    std::uint32_t code = 0;
    std::uint32_t extra = 0;

    // The message word the control receives: (extra << 16) | (code & 0xFFFF).
    std::intptr_t lParam() const;
    void deserialize(Packet& packet);
};

// The feedback the host gives on a transfer (1027).
enum FileTransferFeedBack : std::uint32_t {
    kFeedbackWritten = 0,
    kFeedbackWriteFailed = 1,
    kFeedbackReadFailed = 2,
    kFeedbackOpenFailed = 3,
};

}  // namespace network
