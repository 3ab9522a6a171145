// The FFmpeg headers of the precompiled FFmpeg kind (cmake/ProjectTargets.cmake). They are C
// headers without C++ guards; their own include guards make a later include of them a no-op.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}
