#include "network/session/ReadAhead.h"

#include <algorithm>

#include "foundation/Exception.h"
#include "network/socket/SocketChannel.h"

namespace network {

int ReadAhead::fill(SocketChannel& channel) {
    if (!isEmpty()) {
        // Reading over staged bytes would lose them.
        throw foundation::AssertionFailException("the read-ahead is filled only once it is empty");
    }
    if (_bytes == nullptr) {
        _bytes = std::make_unique<ByteBuffer>(kCapacity);
    }
    _bytes->clear();
    const int count = channel.read(*_bytes);
    // The channel moved the position by the count; a failed read left it at 0, so nothing is
    // staged then. Neither step touches errno.
    _bytes->flip();
    return count;
}

int ReadAhead::serve(ByteBuffer& buffer) {
    const int count = std::min(staged(), buffer.remaining());
    if (count > 0) {
        buffer.put(_bytes->current(), count);
        _bytes->skip(count);
    }
    return count;
}

}  // namespace network
