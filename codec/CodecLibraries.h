#pragma once

#include "foundation/thread/Mutex.h"

namespace codec {

// The process-wide Kv780 and Dm816X codec mutexes. Each guards its family's use count and
// serialises the creation of that family's zelta decoders (their opening runs without it, see
// ZeltaDecoderPair). Made on first use.
foundation::Mutex& kv780CodecMutex();
foundation::Mutex& dm816XCodecMutex();

// What starting and stopping the codec back ends calls: the watermark detector's start and
// release (Kv780 only) and the release of the zelta decoders' process-wide tables.
struct CodecBackends {
    void (*detectorInit)() = nullptr;
    void (*detectorPostProcessing)() = nullptr;
    void (*freeDecoders)() = nullptr;
};

// The use counts of the codec back ends. init counts one more user of the Kv780 family (after
// starting the watermark detector) and of the Dm816X family; cleanup releases the detector and
// counts one user less in each; a family whose count drops from 1 releases the zelta decoders'
// tables. A count never goes below 0. Hi3511 has nothing to start. Safe from any thread.
class CodecLibraries {
public:
    explicit CodecLibraries(CodecBackends backends) : _backends(backends) {}
    CodecLibraries(const CodecLibraries&) = delete;
    CodecLibraries& operator=(const CodecLibraries&) = delete;

    void init();
    void cleanup();
    int kv780UseCount() const;
    int dm816XUseCount() const;

    // The process's own, over the watermark library's detector and zelta_h264_decoder_free.
    static CodecLibraries& process();

private:
    CodecBackends _backends;
    int _kv780Uses GUARDED_BY(kv780CodecMutex()) = 0;
    int _dm816XUses GUARDED_BY(dm816XCodecMutex()) = 0;
};

// Called by the first screen control constructed, and after the last one is gone.
void initCodecLibraries();
void cleanupCodecLibraries();

}  // namespace codec
