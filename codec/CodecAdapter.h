#pragma once

#include <memory>

#include "codec/IAudioDecoder.h"
#include "codec/IAudioEncoder.h"
#include "codec/IVideoDecoder.h"
#include "foundation/thread/Mutex.h"
#include "mediaframe/CodecInfo.h"

namespace codec {

// The recorder families the codes of a frame select.
enum class CodecFamily { kNone, kHi3511, kKv780, kDm816X };

// Maker "HiSi" with chip "3510", "3511", "3515" or "3520": Hi3511; "ZELT" with "K780": Kv780;
// "T.I." with "816x": Dm816X; any other pair: none. Only the first two codes count.
CodecFamily familyOf(const CodecInfo& info);

// The codecs of one screen camera: one audio encoder, one audio decoder and one video decoder,
// each made for the maker and chip codes it was last asked for and replaced when they change.
//
// Each slot has its own mutex, held while a get selects, replaces, creates and initialises the
// slot's codec. The codec answered is used after the mutex is released, so one slot must not be
// used from two threads at once; different slots may be. The adapter owns its codecs: a codec
// answered stays valid until a get of the same slot with other codes, or the adapter's end.
class CodecAdapter {
public:
    CodecAdapter();
    // Cleans up and deletes each codec it holds.
    virtual ~CodecAdapter();
    CodecAdapter(const CodecAdapter&) = delete;
    CodecAdapter& operator=(const CodecAdapter&) = delete;

    // A new codec of the codes' family, not yet initialised, or none. Tests override these.
    virtual std::unique_ptr<IAudioEncoder> createAudioEncoder(const CodecInfo& info);
    virtual std::unique_ptr<IAudioDecoder> createAudioDecoder(const CodecInfo& info);
    virtual std::unique_ptr<IVideoDecoder> createVideoDecoder(const CodecInfo& info);

    // The slot's codec for these codes, or null when no family serves them. When the maker or
    // chip differs from the slot's, all 20 bytes of info are taken and the old codec is cleaned
    // up and deleted. An empty slot creates its codec and initialises it; when init throws, the
    // new codec is cleaned up and deleted, the slot keeps the new codes without a codec, and the
    // exception passes on: the next get tries again.
    IAudioEncoder* getAudioEncoder(const CodecInfo& info);
    IAudioDecoder* getAudioDecoder(const CodecInfo& info);
    IVideoDecoder* getVideoDecoder(const CodecInfo& info);

private:
    template <class Codec>
    struct Slot {
        foundation::Mutex mutex;
        CodecInfo info GUARDED_BY(mutex);
        std::unique_ptr<Codec> codec GUARDED_BY(mutex);
    };

    template <class Codec, class Create>
    static Codec* get(Slot<Codec>& slot, const CodecInfo& info, Create create);
    // Cleans up and deletes the codec, if any; a failing cleanup is traced.
    template <class Codec>
    static void dispose(std::unique_ptr<Codec>& codec) noexcept;

    Slot<IAudioEncoder> _audioEncoder;
    Slot<IAudioDecoder> _audioDecoder;
    Slot<IVideoDecoder> _videoDecoder;
};

}  // namespace codec
