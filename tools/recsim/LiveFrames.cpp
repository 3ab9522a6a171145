#include "tools/recsim/LiveFrames.h"

#include <time.h>

#include <cstdio>

#include "tools/recsim/H264Stream.h"
#include "tools/recsim/LiveOptions.h"

namespace recsim {

using network::Packet;

namespace {

// Item 7 declares this length under the bad-extension switch: far past any area.
constexpr std::uint16_t kSpoiledItemLength = 0xFFF0;
// The overlong-frame switch announces this many coded bytes more than the packet carries.
constexpr std::uint32_t kOverlongExcess = 4096;
constexpr int kAudioTicksPerFrame = kAudioTimescale / kAudioFramesPerSecond;

}  // namespace

std::array<std::uint8_t, kCodecInfoBytes> videoCodecInfo(bool hisi) {
    return hisi ? codecInfo("HiSi", "3511", "h264", "base", "1.00")
                : codecInfo("T.I.", "816x", "h264", "base", "1.00");
}

std::array<std::uint8_t, kCodecInfoBytes> voiceCodecInfo(bool hisi) {
    return hisi ? codecInfo("HiSi", "3511", "apcm", "16kb", "1.00")
                : codecInfo("T.I.", "816x", "apcm", "16kb", "1.00");
}

WireDateTime wireDateTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    WireDateTime value;
    value.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    value.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    value.day = static_cast<std::uint8_t>(local.tm_mday);
    value.hour = static_cast<std::uint8_t>(local.tm_hour);
    value.minute = static_cast<std::uint8_t>(local.tm_min);
    value.second = static_cast<std::uint8_t>(local.tm_sec);
    return value;
}

std::string gpsSentence(std::time_t when) {
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char body[96];
    std::snprintf(body, sizeof body,
                  "GPRMC,%02d%02d%02d.00,A,4807.038,N,01131.000,E,0.0,0.0,%02d%02d%02d,,,A", utc.tm_hour,
                  utc.tm_min, utc.tm_sec, utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
    unsigned checksum = 0;
    for (const char* c = body; *c != '\0'; ++c) {
        checksum ^= static_cast<unsigned char>(*c);
    }
    char sentence[112];
    std::snprintf(sentence, sizeof sentence, "$%s*%02X", body, checksum);
    return sentence;
}

std::uint64_t monotonicMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::string cameraTitle(int camera) {
    return "CAM" + std::to_string(camera + 1);
}

const WireDateTime& FrameWriter::dateTimeOf(std::time_t when) {
    if (when != _cachedWhen) {
        _cachedWhen = when;
        _cachedDateTime = wireDateTime(when);
    }
    return _cachedDateTime;
}

void FrameWriter::buildVideoArea(const VideoFrameInput& input, const FrameStyle& style, bool spoilLastItem) {
    _area.clear(style.bigEndianExtension ? ExtensionArea::Order::kBig : ExtensionArea::Order::kLittle);
    _area.addText(kItemTitle, input.title);
    _area.add(kItemCodecInfo, videoCodecInfo(style.hisiCodec));
    if (style.gps) {
        _area.addText(kItemGps, gpsSentence(input.wallClock));
    }
    const auto sequence = static_cast<std::uint32_t>(input.id);
    const auto high = static_cast<std::uint32_t>(input.sendMicros >> 32);
    const auto low = static_cast<std::uint32_t>(input.sendMicros);
    if (spoilLastItem) {
        // The same 12 bytes, but a length that runs far past the end of the area.
        ExtensionArea words(_area.order());
        words.addWords(kItemSendTime, {sequence, high, low});
        _area.addDeclared(kItemSendTime, kSpoiledItemLength, words.bytes().subspan(8));
    } else {
        _area.addWords(kItemSendTime, {sequence, high, low});
    }
}

void FrameWriter::video(Packet& packet, const VideoFrameInput& input, const FrameStyle& style,
                        FrameFault fault) {
    buildVideoArea(input, style, fault == FrameFault::kBadExtension);
    _table.clear();
    if (style.hisiCodec) {
        appendSliceTable(_table, nalUnitSizes(input.unit));
    }
    FrameHeader header;
    header.kind = fault == FrameFault::kKind2 ? 2 : 0;
    header.frameType = input.key ? 0 : input.indexInGroup;
    header.auxiliary = input.group;
    header.channelMask = 1u << input.camera;
    header.dataLength = static_cast<std::uint32_t>(_table.size() + input.unit.size());
    if (fault == FrameFault::kOverlong) {
        header.dataLength += kOverlongExcess;
    }
    header.id = input.id;
    header.dateTime = dateTimeOf(input.wallClock);
    header.width = input.width;
    header.height = input.height;
    header.timescale = kVideoTimescale;
    header.timestamp = input.timestamp;
    header.extensionLength = static_cast<std::uint32_t>(_area.bytes().size());
    writeFrame(packet, header, {_table, input.unit, _area.bytes()});
}

std::size_t FrameWriter::unitLengthForPayload(const VideoFrameInput& input, const FrameStyle& style,
                                              std::size_t payload) {
    buildVideoArea(input, style, false);
    const std::size_t table = style.hisiCodec ? 4 + 4 * (nalUnitSizes(input.unit).size() + 1) : 0;
    const std::size_t fixed = kFrameHeaderSize + _area.bytes().size() + table;
    return payload > fixed ? payload - fixed : 0;
}

void FrameWriter::audio(Packet& packet, int channel, std::int64_t id, std::time_t wallClock,
                        const FrameStyle& style, std::uint64_t sendMicros) {
    _area.clear(style.bigEndianExtension ? ExtensionArea::Order::kBig : ExtensionArea::Order::kLittle);
    _area.add(kItemCodecInfo, voiceCodecInfo(style.hisiCodec));
    _area.addWords(kItemSendTime,
                   {static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(sendMicros >> 32),
                    static_cast<std::uint32_t>(sendMicros)});
    _audio.resize(kAudioFrameBytes);
    for (std::size_t k = 0; k < _audio.size(); ++k) {
        _audio[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(id) + k);
    }
    FrameHeader header;
    header.kind = 1;
    header.frameType = 0;
    header.channelMask = 1u << channel;
    header.dataLength = static_cast<std::uint32_t>(_audio.size());
    header.id = id;
    header.dateTime = dateTimeOf(wallClock);
    header.timescale = kAudioTimescale;
    header.timestamp = (id - 1) * kAudioTicksPerFrame;
    header.extensionLength = static_cast<std::uint32_t>(_area.bytes().size());
    writeFrame(packet, header, {_audio, _area.bytes()});
}

}  // namespace recsim
