#pragma once

#include <cstdint>
#include <vector>

#include "network/socket/ByteBuffer.h"

namespace network {

// A record that crosses the wire. Reading past the buffer's limit throws ByteBufferException,
// which leaves the reader for the session to handle.
class INetStruct {
public:
    virtual ~INetStruct() = default;
    virtual void deserialize(ByteBuffer& buffer) = 0;
    virtual void serialize(ByteBuffer& buffer) const = 0;
};

// A handshake option: on the wire as u8 id, u16 length, then the value.
class ISyncOption : public INetStruct {
public:
    // The number of value bytes serialize() writes.
    virtual int length() const = 0;
    virtual std::uint8_t optionId() const = 0;
};

// An ordered list of options it does not own; they must outlive it.
class SyncOptionList : public INetStruct {
public:
    void add(const ISyncOption* option) { _options.push_back(option); }
    std::size_t size() const { return _options.size(); }

    // Each option as id, length, value.
    void serialize(ByteBuffer& buffer) const override;
    // The client never reads a list as a whole; the handshake reader walks the options itself.
    void deserialize(ByteBuffer& buffer) override;

private:
    std::vector<const ISyncOption*> _options;
};

// Deserializes the record; answers the bytes it consumed.
int readStruct(INetStruct& record, ByteBuffer& buffer);
// Serializes the record; answers the bytes written.
int writeStruct(const INetStruct& record, ByteBuffer& buffer);

}  // namespace network
