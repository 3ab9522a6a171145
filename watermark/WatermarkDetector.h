#pragma once

// The process-wide watermark detector. One ParsingData serves the whole process behind one
// mutex, so callers on several threads take turns. detectorInit() sets it up (a second call
// releases the first), detectorPostProcessing() releases it; detectWatermark() between the two
// examines one key picture (answers in ParsingData.h).
//
// The library's own code calls these names. libvelmora.so exports them to hosts under their C
// names Init, PostProcessing and WM_detect (DetectorExports.h); calling the namespaced names
// keeps a host's functions of those generic names from being interposed on ours.
namespace watermark {

// Answers the item log's address (8,000,000 bytes), or null when it cannot be allocated.
void* detectorInit() noexcept;
void detectorPostProcessing() noexcept;
// 3 outside detectorInit()..detectorPostProcessing() without reading; 0 for a mark outside 0..7.
int detectWatermark(const unsigned char* data, unsigned length, int mark) noexcept;

}  // namespace watermark
