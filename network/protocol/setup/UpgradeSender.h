#pragma once

#include <cstdint>
#include <vector>

#include "foundation/File.h"
#include "network/protocol/setup/SetupClient.h"
#include "platform/UiLoop.h"

namespace network {

// Sends a firmware package through the setup client as the screen control does: info (the
// package-info length the recorder gave in its 777, the size), chunks of 65,536 bytes from
// index 0 with the rest in the last one, each full chunk followed by one window message and a
// 50 ms pause (the recorder may rely on it while it writes flash), then done (the last index,
// the total). Every send waits for room as SetupClient says. The client and window must
// outlive the sender; it runs on the window's UI thread.
class UpgradeSender {
public:
    static constexpr std::uint32_t kChunkBytes = 65'536;
    static constexpr std::uint32_t kChunkPauseMs = 50;
    // The size field is 32 bits: a package must be smaller.
    static constexpr std::uint64_t kLargestPackage = 0xFFFFFFFFull;

    struct Chunk {
        std::uint32_t index = 0;
        std::uint32_t size = 0;
    };
    // What a package of a size is sent as.
    struct Plan {
        std::vector<Chunk> chunks;
        std::uint32_t lastIndex = 0;
        std::uint32_t total = 0;
    };
    static Plan plan(std::uint64_t size);

    // paced false leaves out the pauses (the benchmark's unpaced run).
    UpgradeSender(SetupClient& client, platform::IUiLoop& window, bool paced = true);

    // Sends the whole package file from its start; answers the number of chunks, or 0 when the
    // session was gone before all was queued (nothing after that point is read or sent). Throws
    // foundation::Exception for a package of 4 GiB or more (nothing is sent), SystemException
    // when the file cannot be read, and the client's exceptions.
    std::uint32_t send(foundation::File& package, std::uint32_t infoLength);

private:
    SetupClient& _client;
    platform::IUiLoop& _window;
    bool _paced;
};

}  // namespace network
