/*
 * Adapts records coded at absolute offsets to the buffer's position, which moves on by headerSize
 * only once the transfer has returned without throwing.
 */
#include "storage/IRecordable.h"

namespace storage {

void IRecordable::writeHeader(foundation::Buffer& buffer) const {
    const std::size_t at = buffer.position();
    writeAt(buffer, at);
    buffer.setPosition(at + headerSize());
}

void IRecordable::writePayload(foundation::Buffer&, std::size_t, std::size_t) const {}

void IRecordable::read(foundation::Buffer& buffer) {
    const std::size_t at = buffer.position();
    readAt(buffer, at);
    buffer.setPosition(at + headerSize());
}

}  // namespace storage
