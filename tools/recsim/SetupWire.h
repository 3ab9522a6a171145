#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "network/protocol/Packet.h"

// The setup port's packets as the simulated recorder writes and reads them. Written apart from
// the client's records, so that one misreading of a layout cannot pass on both sides.
namespace recsim::setupwire {

enum Type : std::uint16_t {
    kSetupInfo = 769,
    kFirstNotice = 771,
    kSecondNotice = 772,
    kScreenImage = 773,
    kInput = 774,
    kScreenInfo = 775,
    kUpgradeReady = 777,
    kPackageInfo = 778,
    kPackageChunk = 779,
    kPackageDone = 780,
    kUpgradeResult = 781,
    kTitles = 782,
    kStatus = 783,
    kTransferGet = 1024,
    kTransferStart = 1025,
    kTransferData = 1026,
    kTransferFeedback = 1027,
};

inline constexpr int kTitleCount = 16;
inline constexpr int kTitleBytes = 32;
inline constexpr int kTitlesWire = 4 + kTitleCount * kTitleBytes;

// The four head bytes and the 16 titles as the recorder keeps them.
struct Titles {
    std::array<std::uint8_t, 4> head{};
    std::array<std::string, kTitleCount> names;
};

// A client's input (774): kind 1 key, 2 mouse; nothing else has a body.
struct Input {
    int kind = 0;
    int action = 0;
    int third = 0;      // key
    int keyCode = 0;    // key
    int character = 0;  // key
    int button = 0;     // mouse
    int x = 0;          // mouse
    int y = 0;          // mouse
};

void writeScreenInfo(network::Packet& packet, std::uint32_t width, std::uint32_t height);
// declaredLength replaces the image's length in the header (a length past the payload).
void writeScreenImage(network::Packet& packet, std::uint32_t x, std::uint32_t y, std::string_view text,
                      std::span<const std::uint8_t> image, std::uint32_t declaredLength);
void writeUpgradeReady(network::Packet& packet, std::uint32_t kind, std::string_view text,
                       std::uint32_t value, std::uint32_t further);
void writeUpgradeResult(network::Packet& packet, std::uint32_t code, std::uint32_t extra);
void writeTitles(network::Packet& packet, const Titles& titles);
void writeWord(network::Packet& packet, std::uint16_t type, std::uint32_t value);
void writeEmpty(network::Packet& packet, std::uint16_t type);
void writeFileData(network::Packet& packet, std::span<const std::uint8_t> data, bool last);

// Readers of the client's packets, payload positioned at its start; ByteBufferException when a
// packet is shorter than its fields.
Input readInput(network::Packet& packet);
Titles readTitles(network::Packet& packet);
struct FileData {
    std::uint32_t size = 0;
    bool last = false;
    std::span<const std::uint8_t> bytes;
};
FileData readFileData(network::Packet& packet);

}  // namespace recsim::setupwire
