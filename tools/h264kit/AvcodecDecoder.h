#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "watermark/H264MarkValidator.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace h264kit {

// A decoded picture's planes, packed (no padding).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    std::vector<std::uint8_t> cr;
};

// libavcodec's H.264 decoder opened as the decoder wrapper opens it: one thread, low delay,
// send/receive with one access unit per packet. Owns its codec context, packet and frame.
class AvcodecDecoder {
public:
    AvcodecDecoder();
    ~AvcodecDecoder();
    AvcodecDecoder(const AvcodecDecoder&) = delete;
    AvcodecDecoder& operator=(const AvcodecDecoder&) = delete;

    struct Outcome {
        bool accepted;  // avcodec_send_packet took the packet without an error
        int pictures;   // pictures received after it
    };
    Outcome decode(std::span<const std::uint8_t> accessUnit);
    // Drains the pictures the decoder still holds.
    int drain();

    // The last picture received.
    const Picture& picture() const { return _picture; }
    int picturesOut() const { return _picturesOut; }

private:
    int receive();
    void release();

    AVCodecContext* _context = nullptr;
    AVPacket* _packet = nullptr;
    AVFrame* _frame = nullptr;
    Picture _picture;
    int _picturesOut = 0;
    bool _keepPlanes = true;

public:
    // Copying the planes costs time; benchmarks turn it off.
    void keepPlanes(bool keep) { _keepPlanes = keep; }
};

// One decoder call with the validator beside it, in the wrapper's order: units shorter than
// H264MarkValidator::kShortestDecodedUnit are neither scanned nor decoded; otherwise the
// validator scans the bytes, the decoder decodes them, the validator settles when the decoder
// accepted them. Answers the validation result after the call.
int decodeWithValidation(AvcodecDecoder& decoder, watermark::H264MarkValidator& validator,
                         std::span<const std::uint8_t> accessUnit);

}  // namespace h264kit
