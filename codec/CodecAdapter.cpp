#include "codec/CodecAdapter.h"

#include "codec/dm816X/Dm816XVideoDecoder.h"
#include "codec/hi3511/Hi3511AudioDecoder.h"
#include "codec/hi3511/Hi3511AudioEncoder.h"
#include "codec/hi3511/Hi3511VideoDecoder.h"
#include "codec/kv780/Kv780AudioDecoder.h"
#include "codec/kv780/Kv780AudioEncoder.h"
#include "codec/kv780/Kv780VideoDecoder.h"
#include "foundation/Trace.h"

namespace codec {

namespace {

// Codes are the four bytes in stream order taken as one word; built from the bytes, not from
// multi-character literals, whose byte order is the compiler's.
constexpr std::uint32_t kHiSi = CodecInfo::fourCC("HiSi");
constexpr std::uint32_t kZelt = CodecInfo::fourCC("ZELT");
constexpr std::uint32_t kTexasInstruments = CodecInfo::fourCC("T.I.");
constexpr std::uint32_t k3510 = CodecInfo::fourCC("3510");
constexpr std::uint32_t k3511 = CodecInfo::fourCC("3511");
constexpr std::uint32_t k3515 = CodecInfo::fourCC("3515");
constexpr std::uint32_t k3520 = CodecInfo::fourCC("3520");
constexpr std::uint32_t kK780 = CodecInfo::fourCC("K780");
constexpr std::uint32_t k816x = CodecInfo::fourCC("816x");

bool sameCodes(const CodecInfo& a, const CodecInfo& b) {
    return a.maker() == b.maker() && a.chip() == b.chip();
}

}  // namespace

CodecFamily familyOf(const CodecInfo& info) {
    const std::uint32_t chip = info.chip();
    if (info.maker() == kHiSi && (chip == k3510 || chip == k3511 || chip == k3515 || chip == k3520)) {
        return CodecFamily::kHi3511;
    }
    if (info.maker() == kZelt && chip == kK780) {
        return CodecFamily::kKv780;
    }
    if (info.maker() == kTexasInstruments && chip == k816x) {
        return CodecFamily::kDm816X;
    }
    return CodecFamily::kNone;
}

CodecAdapter::CodecAdapter() = default;

CodecAdapter::~CodecAdapter() {
    dispose(_audioEncoder.codec);
    dispose(_audioDecoder.codec);
    dispose(_videoDecoder.codec);
}

template <class Codec>
void CodecAdapter::dispose(std::unique_ptr<Codec>& codec) noexcept {
    if (!codec) {
        return;
    }
    try {
        codec->cleanup();
    } catch (const foundation::Exception& exception) {
        foundation::traceObject(&exception);
    } catch (...) {
        foundation::tracePrint("CodecAdapter: a codec's cleanup failed.\n");
    }
    codec.reset();
}

template <class Codec, class Create>
Codec* CodecAdapter::get(Slot<Codec>& slot, const CodecInfo& info, Create create) {
    foundation::MutexLock lock(slot.mutex);
    if (!sameCodes(slot.info, info)) {
        slot.info = info;
        dispose(slot.codec);
    }
    if (!slot.codec) {
        std::unique_ptr<Codec> codec = create(info);
        if (codec) {
            try {
                codec->init();
            } catch (...) {
                dispose(codec);
                throw;
            }
            slot.codec = std::move(codec);
        }
    }
    return slot.codec.get();
}

IAudioEncoder* CodecAdapter::getAudioEncoder(const CodecInfo& info) {
    return get(_audioEncoder, info, [this](const CodecInfo& codes) { return createAudioEncoder(codes); });
}

IAudioDecoder* CodecAdapter::getAudioDecoder(const CodecInfo& info) {
    return get(_audioDecoder, info, [this](const CodecInfo& codes) { return createAudioDecoder(codes); });
}

IVideoDecoder* CodecAdapter::getVideoDecoder(const CodecInfo& info) {
    return get(_videoDecoder, info, [this](const CodecInfo& codes) { return createVideoDecoder(codes); });
}

std::unique_ptr<IAudioEncoder> CodecAdapter::createAudioEncoder(const CodecInfo& info) {
    switch (familyOf(info)) {
        case CodecFamily::kHi3511:
            return std::make_unique<Hi3511AudioEncoder>();
        case CodecFamily::kKv780:
            return std::make_unique<Kv780AudioEncoder>();
        default:
            return nullptr;
    }
}

std::unique_ptr<IAudioDecoder> CodecAdapter::createAudioDecoder(const CodecInfo& info) {
    switch (familyOf(info)) {
        case CodecFamily::kHi3511:
            return std::make_unique<Hi3511AudioDecoder>();
        case CodecFamily::kKv780:
            return std::make_unique<Kv780AudioDecoder>();
        default:
            return nullptr;
    }
}

std::unique_ptr<IVideoDecoder> CodecAdapter::createVideoDecoder(const CodecInfo& info) {
    switch (familyOf(info)) {
        case CodecFamily::kHi3511:
            return std::make_unique<Hi3511VideoDecoder>();
        case CodecFamily::kKv780:
            return std::make_unique<Kv780VideoDecoder>();
        case CodecFamily::kDm816X:
            return std::make_unique<Dm816XVideoDecoder>();
        default:
            return nullptr;
    }
}

}  // namespace codec
