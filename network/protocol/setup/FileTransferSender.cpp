/*
 * Sends a settings file over the setup client's slot 0: first its size, then block after block,
 * each once there is room for it. The result is the number of blocks, or 0 when there is no
 * logged-in session or waiting for room fails.
 */
#include "network/protocol/setup/FileTransferSender.h"

#include <algorithm>

#include "foundation/Exception.h"

namespace network {

std::vector<FileTransferSender::Block> FileTransferSender::plan(std::uint64_t size) {
    // The size is sent as 32 bits.
    if (size > 0xFFFFFFFFull) {
        throw foundation::Exception("settings file of 4 GiB or more");
    }
    std::vector<Block> blocks;
    std::uint64_t remaining = size;
    // Runs at least once, so an empty file still gives one block of length 0 marked last.
    do {
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, kBlockBytes));
        remaining -= length;
        blocks.push_back(Block{length, remaining == 0});
    } while (remaining > 0);
    return blocks;
}

std::uint32_t FileTransferSender::send(foundation::File& file) {
    // Planned before anything is sent, so a file that is too large throws with no transfer
    // started.
    const std::vector<Block> blocks = plan(file.size());
    if (!_client.isLoggedIn()) {
        return 0;
    }
    const int handle = _client.handleOf(0);
    if (handle < 0) {
        return 0;
    }
    file.seek(0);
    _client.sendFileTransferStart(handle, static_cast<std::uint32_t>(file.size()));
    std::vector<std::uint8_t> data(kBlockBytes);
    for (const Block& block : blocks) {
        if (file.read(data.data(), block.size) != block.size) {
            throw foundation::Exception("settings file shorter than its size");
        }
        const int bound = _client.waitForRoom("FileTransferSender::send",
                                              static_cast<int>(block.size) + SetupClient::kChunkOverhead,
                                              SetupClient::kChunkWaitMs, kRoomStepMs);
        if (bound < 0) {
            return 0;
        }
        _client.sendFileTransferContinue(bound,
                                         FileTransferData{block.size, block.last ? 1u : 0u, data.data()});
    }
    return static_cast<std::uint32_t>(blocks.size());
}

}  // namespace network
