/*
 * Keeps one process-wide count of users beside the sound output it governs; each entry point locks
 * the same mutex, so a change of the count and the start or stop it causes are one step to other
 * threads.
 */
#include "control/ProcessServices.h"

#include <memory>

#include "codec/CodecLibraries.h"
#include "codec/audio/OpenAlOutput.h"
#include "foundation/thread/Mutex.h"

namespace velmora {

namespace {

struct SharedServices {
    // Starting and ending the codec libraries and the sound output happen under it.
    foundation::Mutex mutex;
    std::size_t users GUARDED_BY(mutex) = 0;
    std::unique_ptr<codec::OpenAlOutput> output GUARDED_BY(mutex);
};

SharedServices& sharedServices() {
    // Built on the first call, which the language makes safe between threads.
    static SharedServices services;
    return services;
}

}  // namespace

void ProcessServices::acquire() {
    auto& shared = sharedServices();
    const foundation::MutexLock lock(shared.mutex);
    if (shared.users++ == 0) {
        codec::initCodecLibraries();
        shared.output = std::make_unique<codec::OpenAlOutput>();
    }
}

void ProcessServices::release() {
    auto& shared = sharedServices();
    const foundation::MutexLock lock(shared.mutex);
    // Without this return the unsigned count would wrap from 0 to its maximum, and the next
    // acquire would start nothing.
    if (shared.users == 0)
        return;
    if (--shared.users == 0) {
        codec::cleanupCodecLibraries();
        shared.output.reset();
    }
}

std::size_t ProcessServices::users() {
    auto& shared = sharedServices();
    const foundation::MutexLock lock(shared.mutex);
    return shared.users;
}

bool ProcessServices::hasAudioDevice() {
    auto& shared = sharedServices();
    const foundation::MutexLock lock(shared.mutex);
    // The output is null while there are no users.
    return shared.output != nullptr && shared.output->hasDevice();
}

}  // namespace velmora
