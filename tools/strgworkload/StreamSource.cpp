/*
 * Generates a repeatable stream of video, audio, text-in and event frames from a seed. next()
 * hands out frames from a buffer; when that runs dry, makeSecond() moves the clock through
 * startSecond(), queues one second of frames and then fills their payloads. The random choices
 * share one generator, so adding, removing or reordering a draw changes what comes after it.
 * checkPayload() reads back the layout that makePayload() writes, and the two must change
 * together.
 */
#include "tools/strgworkload/StreamSource.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

namespace strgworkload {

namespace {

constexpr std::size_t kPayloadHead = 8 + 4 + 4;  // sequence, channel, length
constexpr std::size_t kPayloadTail = 4;          // CRC32 of every byte before it

const std::array<const char*, 8> kGoods = {"COFFEE",  "Milk",  "bread",     "Cigarettes",
                                           "LOTTERY", "water", "Newspaper", "fuel"};

// Least significant byte first, whatever the host's byte order: 0x1234 in four bytes gives 34 12
// 00 00. The caller must have sized the vector, since nothing grows here.
void putLittle(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t getLittle(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value |= std::uint64_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
    }
    return value;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // Holds the CRC step for each byte value, built on the first call; the language makes that
    // happen once even with several threads.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::optional<PayloadIdentity> checkPayload(std::span<const std::uint8_t> payload) {
    // The size test comes first, so that neither the length field at offset 12 nor the CRC is read
    // from outside a short payload.
    if (payload.size() < kPayloadHead + kPayloadTail || getLittle(payload, 12, 4) != payload.size()) {
        return std::nullopt;
    }
    const std::size_t body = payload.size() - kPayloadTail;
    if (crc32(payload.first(body)) != getLittle(payload, body, 4)) {
        return std::nullopt;
    }
    return PayloadIdentity{getLittle(payload, 0, 8), static_cast<int>(getLittle(payload, 8, 4))};
}

StreamSource::StreamSource(const StreamOptions& options)
    : _options(options), _random(options.seed), _now(options.start) {
    // The code below leans on these bounds: gop and cameras serve as divisors, and a payload needs
    // at least 20 bytes, 16 of head and 4 of CRC.
    if (options.cameras < 1 || options.cameras > 64 || options.framesPerSecond < 1 || options.gop < 1 ||
        options.minPayload < kPayloadHead + kPayloadTail || options.maxPayload < options.minPayload) {
        throw std::invalid_argument("stream options out of range");
    }
    _framesOfCamera.assign(static_cast<std::size_t>(options.cameras), 0);
}

bool StreamSource::next(StreamFrame& frame) {
    // One made second is enough to end this loop, since it holds at least one video frame.
    while (_nextPending == _pending.size()) {
        if (_secondsMade == _options.seconds) {
            return false;
        }
        makeSecond();
    }
    frame = std::move(_pending[_nextPending++]);
    return true;
}

void StreamSource::startSecond() {
    if (_secondsMade == 0) {
        return;
    }
    if (_secondsMade == _options.backStepAfter) {
        // The clock is set back: the recorder starts a new section.
        _now = _now.plusSeconds(-_options.backStepSeconds);
        ++_section;
        return;
    }
    // Both percentages are drawn even when they are 0, so switching two-second steps on or off
    // shifts no later draw. 60 + r % 541 spans 60 to 600, so the clock moves on by 602 seconds at
    // most.
    std::int64_t step = static_cast<int>(_random() % 100) < _options.twoSecondStepPercent ? 2 : 1;
    if (static_cast<int>(_random() % 100) < _options.gapPercent) {
        step += 60 + _random() % 541;
    }
    _now = _now.plusSeconds(step);
}

void StreamSource::makeSecond() {
    startSecond();
    _pending.clear();
    _nextPending = 0;
    auto add = [&](StreamFrame frame) {
        frame.sequence = ++_sequence;
        frame.time = _now;
        frame.section = _section;
        _pending.push_back(std::move(frame));
    };
    for (int f = 0; f < _options.framesPerSecond; ++f) {
        for (int camera = 0; camera < _options.cameras; ++camera) {
            StreamFrame video;
            video.kind = FrameKind::Video;
            video.channel = camera;
            video.channelMask = maskOfCamera(camera);
            std::uint32_t& count = _framesOfCamera[static_cast<std::size_t>(camera)];
            // With gop 4, a camera's sixth frame has count 5: index 1 in group 1. The count runs
            // on from second to second, so a group may span several.
            video.frameIndex = static_cast<std::uint16_t>(count % static_cast<std::uint32_t>(_options.gop));
            video.group = count / static_cast<std::uint32_t>(_options.gop);
            ++count;
            add(std::move(video));
        }
    }
    for (int a = 0; _options.audio && a < _options.audioPerSecond; ++a) {
        for (int camera = 0; camera < _options.cameras; ++camera) {
            StreamFrame audio;
            audio.kind = FrameKind::Audio;
            audio.channel = camera;
            audio.channelMask = maskOfCamera(camera);
            audio.secondMask = maskOfCamera(camera);
            add(std::move(audio));
        }
    }
    // _secondsMade is still 0 in the first second, so that one gets a text-in line, and an event
    // too; with eventEvery 10 the next event comes in the eleventh.
    if (_options.textInEvery > 0 && _secondsMade % _options.textInEvery == 0) {
        StreamFrame line;
        line.kind = FrameKind::TextIn;
        line.channel = static_cast<int>(_random() % static_cast<std::uint32_t>(_options.cameras));
        line.channelMask = maskOfCamera(line.channel);
        char text[64];
        std::snprintf(text, sizeof text, "POS %02d RECEIPT %06u %s %u.%02u", line.channel,
                      static_cast<unsigned>(_secondsMade), kGoods[_random() % kGoods.size()],
                      static_cast<unsigned>(_random() % 100), static_cast<unsigned>(_random() % 100));
        line.text = text;
        add(std::move(line));
    }
    if (_options.eventEvery > 0 && _secondsMade % _options.eventEvery == 0) {
        StreamFrame event;
        event.kind = FrameKind::Event;
        event.channel = static_cast<int>(_random() % static_cast<std::uint32_t>(_options.cameras));
        event.channelMask = maskOfCamera(event.channel);
        event.eventType = 1 + _random() % 3;  // motion, sensor, video loss
        add(std::move(event));
    }
    // Payloads come last, because each embeds the sequence that add() gave its frame.
    for (StreamFrame& frame : _pending) {
        if (frame.kind == FrameKind::Video || frame.kind == FrameKind::Audio) {
            makePayload(frame);
        }
    }
    ++_secondsMade;
}

void StreamSource::makePayload(StreamFrame& frame) {
    // For 200 to 2000 bytes span is 1801, so the remainder is 0 to 1800 and a key frame has at
    // least 200 + 900 = 1100 bytes, still within the maximum.
    const std::uint32_t span = _options.maxPayload - _options.minPayload + 1;
    // Key frames are the large ones, as in a real stream.
    std::uint32_t size = _options.minPayload + _random() % span;
    if (frame.kind == FrameKind::Video && frame.frameIndex == 0) {
        size = std::max(size, _options.minPayload + span / 2);
    }
    frame.payload.assign(size, 0);
    putLittle(frame.payload, 0, frame.sequence, 8);
    putLittle(frame.payload, 8, static_cast<std::uint32_t>(frame.channel), 4);
    putLittle(frame.payload, 12, size, 4);
    // The filling depends on the sequence alone and draws nothing from _random. Its top byte is
    // used because the low bits of such a generator repeat after short periods.
    std::uint32_t fill = static_cast<std::uint32_t>(frame.sequence) * 2654435761u;
    for (std::size_t i = kPayloadHead; i < size - kPayloadTail; ++i) {
        fill = fill * 1103515245u + 12345u;
        frame.payload[i] = static_cast<std::uint8_t>(fill >> 24);
    }
    const std::size_t body = size - kPayloadTail;
    putLittle(frame.payload, body, crc32(std::span<const std::uint8_t>(frame.payload).first(body)), 4);
}

}  // namespace strgworkload
