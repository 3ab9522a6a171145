/*
 * Builds the exception for an unknown handle, putting its number into the message, as in "invalid
 * session handle 7".
 */
#include "network/protocol/ProtocolExceptions.h"

#include "foundation/Formatable.h"

namespace network {

InvalidSessionHandleException::InvalidSessionHandleException(int handle, std::source_location where) noexcept
    : Exception("InvalidSessionHandleException", handle, {}, where) {
    foundation::FormatableBuffer<64> text("invalid session handle %d", handle);
    setMessage(text.view());
}

}  // namespace network
