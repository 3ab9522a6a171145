#include "control/ProcessServices.h"

#include <memory>
#include <mutex>

#include "codec/CodecLibraries.h"
#include "codec/audio/OpenAlOutput.h"

namespace velmora {

namespace {

struct SharedServices {
    std::mutex mutex;
    std::size_t users = 0;
    std::unique_ptr<codec::OpenAlOutput> output;
};

SharedServices& sharedServices() {
    static SharedServices services;
    return services;
}

}  // namespace

void ProcessServices::acquire() {
    auto& shared = sharedServices();
    const std::lock_guard lock(shared.mutex);
    if (shared.users++ == 0) {
        codec::initCodecLibraries();
        shared.output = std::make_unique<codec::OpenAlOutput>();
    }
}

void ProcessServices::release() {
    auto& shared = sharedServices();
    const std::lock_guard lock(shared.mutex);
    if (shared.users == 0)
        return;
    if (--shared.users == 0) {
        codec::cleanupCodecLibraries();
        shared.output.reset();
    }
}

std::size_t ProcessServices::users() {
    auto& shared = sharedServices();
    const std::lock_guard lock(shared.mutex);
    return shared.users;
}

bool ProcessServices::hasAudioDevice() {
    auto& shared = sharedServices();
    const std::lock_guard lock(shared.mutex);
    return shared.output != nullptr && shared.output->hasDevice();
}

}  // namespace velmora
