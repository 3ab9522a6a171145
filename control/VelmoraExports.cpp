#include <type_traits>

#include "watermark/DetectorExports.h"

// The C signatures libvelmora.so promises its hosts; a change to one of them fails this build
// before it breaks a host. The definitions live with their subsystems and reach the library
// through the version script (velmora.map).
static_assert(std::is_same_v<decltype(&Init), void* (*)()>);
static_assert(std::is_same_v<decltype(&PostProcessing), void (*)()>);
static_assert(std::is_same_v<decltype(&WM_detect), int (*)(const unsigned char*, unsigned, int)>);
