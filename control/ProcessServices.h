#pragma once

#include <cstddef>

namespace velmora {

// The services every control of the process shares: the codec back ends and the OpenAL
// device with its current context. They start with the first user and stop with the last, so
// a control that goes first never closes them under another that still plays.
class ProcessServices {
public:
    static void acquire();
    static void release();
    static std::size_t users();
    // Whether an OpenAL device and context are open now.
    static bool hasAudioDevice();
};

// One use of the process services for its lifetime.
class ProcessServicesUse {
public:
    ProcessServicesUse() { ProcessServices::acquire(); }
    ~ProcessServicesUse() { ProcessServices::release(); }
    ProcessServicesUse(const ProcessServicesUse&) = delete;
    ProcessServicesUse& operator=(const ProcessServicesUse&) = delete;
};

}  // namespace velmora
