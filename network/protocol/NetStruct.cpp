#include "network/protocol/NetStruct.h"

namespace network {

void SyncOptionList::serialize(ByteBuffer& buffer) const {
    for (const ISyncOption* option : _options) {
        buffer.putByte(option->optionId());
        buffer.putShort(static_cast<std::uint16_t>(option->length()));
        option->serialize(buffer);
    }
}

void SyncOptionList::deserialize(ByteBuffer& /*buffer*/) {}

int readStruct(INetStruct& record, ByteBuffer& buffer) {
    const int start = buffer.position();
    record.deserialize(buffer);
    return buffer.position() - start;
}

int writeStruct(const INetStruct& record, ByteBuffer& buffer) {
    const int start = buffer.position();
    record.serialize(buffer);
    return buffer.position() - start;
}

}  // namespace network
