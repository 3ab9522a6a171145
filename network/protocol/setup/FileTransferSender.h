#pragma once

#include <cstdint>
#include <vector>

#include "foundation/File.h"
#include "network/protocol/setup/SetupClient.h"

namespace network {

// Sends a settings file to the recorder (the import): start with the file's size, then blocks
// of 262,144 bytes. The block that completes the announced size is marked last, a whole
// multiple of the block size included, and an empty file sends one empty block marked last, so
// the recorder always learns that the file ended. Before each block it waits for room in the
// normal send queue as a firmware chunk does (60 s, pumping the window), so a file larger than
// the queue goes out at the link's pace. Its steps are 1 ms, not a chunk's 100 ms: the queue
// keeps a message whole, so it holds three of these blocks at most, and a step is mostly spent
// after the queue has drained: 100 ms steps would cap an import near 5 MB/s and 10 ms steps
// near 80 MB/s however fast the recorder reads. The client must outlive the sender; it runs on
// the window's UI thread.
class FileTransferSender {
public:
    static constexpr std::uint32_t kBlockBytes = 262'144;
    static constexpr std::uint32_t kRoomStepMs = 1;

    struct Block {
        std::uint32_t size = 0;
        bool last = false;
    };
    // The blocks a file of a size is sent as.
    static std::vector<Block> plan(std::uint64_t size);

    explicit FileTransferSender(SetupClient& client) : _client(client) {}

    // Sends the file from its start; answers the number of blocks, 0 when the session is not
    // logged in (nothing is sent then). Throws foundation::Exception for a file of 4 GiB or
    // more (nothing is sent), SystemException when it cannot be read, and the client's
    // exceptions; the caller then sends feedback 2.
    std::uint32_t send(foundation::File& file);

private:
    SetupClient& _client;
};

}  // namespace network
