#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "foundation/BitMask.h"
#include "mediaframe/MediaFrame.h"

namespace velmora::testing {

// What the grey decoders of one test saw; set failNext to have the next call refused.
struct DecodeCounts {
    int calls = 0;
    int failures = 0;
    bool failNext = false;
};

// A decoder that answers a grey 16x16 picture for every frame, so the control's tables, gates
// and drawing are tested without a codec.
class GreyDecoder final : public codec::IVideoDecoder {
public:
    explicit GreyDecoder(DecodeCounts* counts) : _counts(counts) { _picture.fill(128); }
    void init() override {}
    void cleanup() override {}
    bool decodeVideo(const codec::MediaFrame&, bool, codec::VideoPlanes& planes,
                     std::span<std::uint8_t>) override {
        if (_counts != nullptr) {
            ++_counts->calls;
            if (_counts->failNext) {
                _counts->failNext = false;
                ++_counts->failures;
                return false;
            }
        }
        planes.y = _picture.data();
        planes.u = _picture.data() + 256;
        planes.v = _picture.data() + 320;
        return true;
    }
    bool verify(const codec::MediaFrame&, std::span<std::uint8_t>) override { return true; }

private:
    DecodeCounts* _counts;
    std::array<std::uint8_t, 384> _picture{};
};

// Every tile gets a grey decoder of its own; all of them count into one place when given.
class GreyAdapter final : public codec::CodecAdapter {
public:
    explicit GreyAdapter(DecodeCounts* counts = nullptr) : _counts(counts) {}
    std::unique_ptr<codec::IVideoDecoder> createVideoDecoder(const codec::CodecInfo&) override {
        return std::make_unique<GreyDecoder>(_counts);
    }

private:
    DecodeCounts* _counts;
};

// A 16x16 video frame of one camera without time or codes: drawn unpaced.
inline codec::MediaFrame greyVideoFrame(int camera, bool key) {
    codec::MediaFrame frame;
    frame.setKind(codec::MediaFrame::kVideo);
    frame.setFrameType(key ? 0 : 1);
    frame.setChannelMask(foundation::BitMask32(1u << camera));
    frame.setWidth(16);
    frame.setHeight(16);
    return frame;
}

// Appends the extension area a recorder puts behind a frame's payload to name its codes (an
// empty maker: none) and returns its length.
inline std::uint32_t appendCodecCodes(std::vector<std::uint8_t>& payload, std::string_view maker,
                                      std::string_view chip) {
    if (maker.empty())
        return 0;
    const std::uint8_t head[] = {0xFF, 0xFF, 1, 0, 2, 0, 20, 0};
    payload.insert(payload.end(), std::begin(head), std::end(head));
    std::array<std::uint8_t, 20> codes{};
    codec::CodecInfo(codec::CodecInfo::fourCC(maker), codec::CodecInfo::fourCC(chip)).writeTo(codes);
    payload.insert(payload.end(), codes.begin(), codes.end());
    return static_cast<std::uint32_t>(sizeof head + codes.size());
}

}  // namespace velmora::testing
