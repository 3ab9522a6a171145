/*
 * Keeps one shared ParsingData behind a single mutex and offers it through namespaced functions,
 * to which the C functions forward. Each operation holds the lock for its whole body, so a release
 * waits for a running detection. Running out of memory becomes a return value here, because an
 * exception leaving a noexcept function would end the process.
 */
#include "watermark/WatermarkDetector.h"

#include <memory>
#include <new>
#include <span>

#include "foundation/thread/Mutex.h"
#include "watermark/DetectorExports.h"
#include "watermark/ParsingData.h"

namespace watermark {

namespace {

struct Detector {
    // Held for a whole detection: the parser's state is one per process.
    foundation::Mutex mutex;
    std::unique_ptr<ParsingData> state GUARDED_BY(mutex);
};

Detector& detector() {
    static Detector instance;
    return instance;
}

}  // namespace

void* detectorInit() noexcept {
    Detector& shared = detector();
    foundation::MutexLock lock(shared.mutex);
    // Releasing first means two states never exist at once. If the allocation then fails, none is
    // left and detections answer kDetectNoData.
    shared.state.reset();
    try {
        shared.state = std::make_unique<ParsingData>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return shared.state->itemLog();
}

void detectorPostProcessing() noexcept {
    Detector& shared = detector();
    foundation::MutexLock lock(shared.mutex);
    shared.state.reset();
}

int detectWatermark(const unsigned char* data, unsigned length, int mark) noexcept {
    Detector& shared = detector();
    foundation::MutexLock lock(shared.mutex);
    if (!shared.state) {
        return kDetectNoData;
    }
    if (mark < 0 || mark > 7) {
        return kDetectNotChecked;
    }
    // A null pointer with a nonzero length is no valid range, so it becomes an empty span.
    if (data == nullptr) {
        length = 0;
    }
    try {
        return shared.state->detect(std::span<const std::uint8_t>(data, length), mark);
    } catch (const std::bad_alloc&) {
        return kDetectNoData;  // the macroblock records of a large sequence set
    }
}

}  // namespace watermark

extern "C" {

void* Init(void) {
    return watermark::detectorInit();
}

void PostProcessing(void) {
    watermark::detectorPostProcessing();
}

int WM_detect(const unsigned char* data, unsigned length, int mark) {
    return watermark::detectWatermark(data, length, mark);
}

}  // extern "C"
