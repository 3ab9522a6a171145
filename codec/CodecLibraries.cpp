#include "codec/CodecLibraries.h"

#include "codec/h264/AvH264Decoder.h"
#include "codec/h264/zelta_h264_decoder.h"
#include "foundation/thread/NeverDestroyed.h"
#include "watermark/WatermarkDetector.h"

namespace codec {

namespace {

// Counts one user less; true when the last one went.
bool release(int& uses) {
    const bool last = uses == 1;
    uses = uses > 0 ? uses - 1 : 0;
    return last;
}

}  // namespace

// Never destroyed: decoders that outlive the statics at exit still lock them.
foundation::Mutex& kv780CodecMutex() {
    static foundation::NeverDestroyed<foundation::Mutex> mutex;
    return mutex.get();
}

foundation::Mutex& dm816XCodecMutex() {
    static foundation::NeverDestroyed<foundation::Mutex> mutex;
    return mutex.get();
}

void CodecLibraries::init() {
    h264::AvH264Decoder::routeLogToTrace();
    if (_backends.detectorInit != nullptr) {
        _backends.detectorInit();
    }
    {
        foundation::MutexLock lock(kv780CodecMutex());
        ++_kv780Uses;
    }
    foundation::MutexLock lock(dm816XCodecMutex());
    ++_dm816XUses;
}

void CodecLibraries::cleanup() {
    if (_backends.detectorPostProcessing != nullptr) {
        _backends.detectorPostProcessing();
    }
    {
        foundation::MutexLock lock(kv780CodecMutex());
        if (release(_kv780Uses) && _backends.freeDecoders != nullptr) {
            _backends.freeDecoders();
        }
    }
    foundation::MutexLock lock(dm816XCodecMutex());
    if (release(_dm816XUses) && _backends.freeDecoders != nullptr) {
        _backends.freeDecoders();
    }
}

int CodecLibraries::kv780UseCount() const {
    foundation::MutexLock lock(kv780CodecMutex());
    return _kv780Uses;
}

int CodecLibraries::dm816XUseCount() const {
    foundation::MutexLock lock(dm816XCodecMutex());
    return _dm816XUses;
}

CodecLibraries& CodecLibraries::process() {
    static CodecLibraries libraries(CodecBackends{
        [] { watermark::detectorInit(); },
        [] { watermark::detectorPostProcessing(); },
        [] { zelta_h264_decoder_free(); },
    });
    return libraries;
}

void initCodecLibraries() {
    CodecLibraries::process().init();
}

void cleanupCodecLibraries() {
    CodecLibraries::process().cleanup();
}

}  // namespace codec
