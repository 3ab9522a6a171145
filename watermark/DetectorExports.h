#pragma once

// The detector's C entry points, exported from libvelmora.so (control/velmora.map). Each
// forwards to its namespaced function in WatermarkDetector.h; code inside the library calls
// those instead.
extern "C" {

__attribute__((visibility("default"))) void* Init(void);
__attribute__((visibility("default"))) void PostProcessing(void);
__attribute__((visibility("default"))) int WM_detect(const unsigned char* data, unsigned length, int mark);

}  // extern "C"
