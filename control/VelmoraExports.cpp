#include <type_traits>

#include "codec/h264/zelta_h264_decoder.h"
#include "watermark/DetectorExports.h"

// The C signatures libvelmora.so promises its hosts; a change to one of them fails this build
// before it breaks a host. The definitions live with their subsystems and reach the library
// through the version script (velmora.map).
static_assert(std::is_same_v<decltype(&Init), void* (*)()>);
static_assert(std::is_same_v<decltype(&PostProcessing), void (*)()>);
static_assert(std::is_same_v<decltype(&WM_detect), int (*)(const unsigned char*, unsigned, int)>);
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_create), zelta_h264_decoder* (*)()>);
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_open), int (*)(zelta_h264_decoder*, int, int)>);
static_assert(
    std::is_same_v<decltype(&zelta_h264_decoder_decode),
                   int (*)(zelta_h264_decoder*, const unsigned char*, int, unsigned char*, int, int*, int)>);
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_flush), void (*)(zelta_h264_decoder*)>);
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_destroy), void (*)(zelta_h264_decoder*)>);
static_assert(std::is_same_v<decltype(&zelta_h264_decoder_free), void (*)()>);
