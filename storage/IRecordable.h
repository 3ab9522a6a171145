#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "foundation/Serializable.h"

namespace storage {

// A record of a track: a fixed part (reserved bytes included) and, for media, a payload that
// follows it. Fields are stored in the buffer's byte order, reserved bytes as zero.
// readAt/writeAt work at an absolute offset and keep the position; read/write work at the
// position and advance it by headerSize (the payload is never read with the record). A read
// whose fixed part does not lie inside the buffer throws foundation::BufferBoundsException and
// changes nothing.
class IRecordable : public foundation::ISerializable {
public:
    // headerSize + payloadSize.
    std::size_t size() const override { return headerSize() + payloadSize(); }
    void write(foundation::Buffer& buffer) const override { writeHeader(buffer); }

    virtual std::size_t headerSize() const = 0;
    virtual std::size_t payloadSize() const { return 0; }
    virtual std::uint32_t channelMask() const = 0;
    virtual std::uint64_t id() const = 0;
    // Whether the record's channels count for its page's channel mask.
    virtual bool marksPageChannels() const = 0;
    virtual void writeHeader(foundation::Buffer& buffer) const;
    // Writes length payload bytes from payload byte from at the position; nothing for records
    // without payload.
    virtual void writePayload(foundation::Buffer& buffer, std::size_t from, std::size_t length) const;

    void read(foundation::Buffer& buffer) override;
};

// Records that point at a timeline entry keep the channel mask and ID here.
class TimelineLinkedElement : public IRecordable {
public:
    std::uint32_t channelMask() const override { return _channelMask; }
    std::uint64_t id() const override { return _id; }
    void setChannelMask(std::uint32_t mask) { _channelMask = mask; }
    void setId(std::uint64_t id) { _id = id; }

protected:
    std::uint32_t _channelMask = 0;
    std::uint64_t _id = 0;
};

// The record as the final class Exact, or null: the recorder asks this of every frame, and a
// type comparison costs less than a walk of the class hierarchy.
template <class Exact>
const Exact* recordAs(const IRecordable& record) {
    static_assert(std::is_final_v<Exact>);
    return typeid(record) == typeid(Exact) ? static_cast<const Exact*>(&record) : nullptr;
}

}  // namespace storage
