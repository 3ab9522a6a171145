#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "codec/h264/PictureLayout.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace codec::h264 {

// libavcodec's H.264 decoder ("h264") as this library drives it: one thread (frame threads would
// delay the output and break one verdict per packet), send/receive with one packet per call, and
// FFmpeg's own start policy (no corrupt or partial pictures shown). A packet must hold whole
// pictures: FFmpeg ends a picture at the end of each packet.
//
// Pictures of pixel formats other than yuv420p and yuvj420p count as no picture (traced once per
// decoder). The size of a picture is FFmpeg's, with cropping applied.
//
// Owns its codec context, packet and frames. Not thread-safe: one thread uses a decoder. Opening
// and closing are safe beside other decoders opening and closing on other threads.
class AvH264Decoder {
public:
    AvH264Decoder();
    ~AvH264Decoder();
    AvH264Decoder(const AvH264Decoder&) = delete;
    AvH264Decoder& operator=(const AvH264Decoder&) = delete;

    // Closes whatever is open, then opens a fresh context. False when the decoder is missing or
    // refuses to open; the decoder is then closed.
    bool open();
    void close();
    bool isOpen() const { return _context != nullptr; }

    struct Outcome {
        bool accepted = false;  // avcodec_send_packet took the packet
        bool picture = false;   // a picture came out of this packet
        int error = 0;          // the AVERROR of a refused packet or a failed receive; 0 otherwise
    };
    // Decodes one packet. When several pictures come out, the last one is kept. Nothing is done
    // on a closed decoder.
    Outcome decode(std::span<const std::uint8_t> packet);
    // Drops the pictures FFmpeg holds back; the kept picture stays.
    void flush();

    // The picture of the last decode call that gave one (until the next decode, flush or close):
    // its size, its planes, and a copy into out in a layout (see PictureLayout.h).
    bool hasPicture() const;
    int width() const;
    int height() const;
    SourcePlanes planes() const;
    bool copyPicture(int layout, std::span<std::uint8_t> out) const;
    // The first SEI user_data_unregistered payload attached to the kept picture (its UUID and
    // the bytes after it), or an empty span.
    std::span<const std::uint8_t> unregisteredUserData() const;

    // Packets handed to FFmpeg since the last open.
    std::uint64_t packetsSent() const { return _packetsSent; }

    // Sends FFmpeg's log lines to the debug trace instead of standard error; done once per
    // process (also by open).
    static void routeLogToTrace();

private:
    bool receiveAll(Outcome& outcome);

    AVCodecContext* _context = nullptr;
    AVPacket* _packet = nullptr;
    AVFrame* _received = nullptr;
    AVFrame* _picture = nullptr;
    bool _formatTraced = false;
    std::uint64_t _packetsSent = 0;
};

}  // namespace codec::h264
