#include "network/protocol/setup/UpgradeSender.h"

#include <span>

#include "foundation/Exception.h"
#include "foundation/thread/Clock.h"

namespace network {

UpgradeSender::Plan UpgradeSender::plan(std::uint64_t size) {
    if (size > kLargestPackage) {
        throw foundation::Exception("upgrade package of 4 GiB or more");
    }
    Plan plan;
    std::uint32_t index = 0;
    std::uint64_t remaining = size;
    while (remaining > kChunkBytes) {
        plan.chunks.push_back(Chunk{index++, kChunkBytes});
        remaining -= kChunkBytes;
    }
    if (remaining > 0) {
        plan.chunks.push_back(Chunk{index, static_cast<std::uint32_t>(remaining)});
    }
    plan.lastIndex = index;
    plan.total = static_cast<std::uint32_t>(size);
    return plan;
}

UpgradeSender::UpgradeSender(SetupClient& client, platform::IUiLoop& window, bool paced)
    : _client(client), _window(window), _paced(paced) {}

std::uint32_t UpgradeSender::send(foundation::File& package, std::uint32_t infoLength) {
    const Plan steps = plan(package.size());
    package.seek(0);
    // A send that finds the session gone ends the upgrade: nothing more is read or sent, and the
    // caller learns the reason from the disconnection message.
    if (!_client.sendUpgradePackageInfo(infoLength, steps.total)) {
        return 0;
    }
    std::vector<std::uint8_t> chunk(kChunkBytes);
    for (const Chunk& step : steps.chunks) {
        // The session may have ended during the last pause: then nothing more is read.
        if (!_client.isLoggedIn()) {
            return 0;
        }
        const std::size_t read = package.read(chunk.data(), step.size);
        if (read != step.size) {
            throw foundation::Exception("upgrade package shorter than its size");
        }
        if (!_client.sendUpgradePackage(step.index, std::span<const std::uint8_t>(chunk.data(), step.size))) {
            return 0;
        }
        if (step.size == kChunkBytes && step.index != steps.lastIndex) {
            _window.pumpOne(std::chrono::milliseconds(0));
            if (_paced) {
                foundation::processClock().sleep(kChunkPauseMs);
            }
        }
    }
    if (!_client.sendUpgradePackageDone(steps.lastIndex, steps.total)) {
        return 0;
    }
    return static_cast<std::uint32_t>(steps.chunks.size());
}

}  // namespace network
