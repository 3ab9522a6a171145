#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace netkit {

// A byte ring of messages, each a 32-bit length in host byte order followed by that many
// bytes. A message never straddles the end of the storage: one that does not fit behind the
// last message is placed at the start, and the unused tail is skipped when reading. When the
// ring becomes empty every position returns to 0.
//
// The ring owns its storage and takes no lock; callers serialise access (the blocking queue
// and the session send queues do so under their mutexes).
class RingBuffer {
public:
    // Bytes of a message's length prefix.
    static constexpr std::uint32_t lengthSize = 4;

    explicit RingBuffer(std::uint32_t capacity);
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // The largest payload write() can place now (0 also when not even an empty one fits).
    std::uint32_t freeRoom() const;
    // Whether write() can place a message of total payload bytes now.
    bool fits(std::uint64_t total) const;
    // Appends one message made of the parts copied one after another. The message must fit;
    // one that does not throws AssertionFailException and changes nothing.
    void write(std::span<const std::span<const std::uint8_t>> parts);
    void writeOne(std::span<const std::uint8_t> data);

    // The oldest message's bytes, valid until the next change of the ring; an empty span when
    // the ring is empty (a message may also be empty: test isEmpty()).
    std::span<const std::uint8_t> peek() const;
    // Drops the oldest message; nothing when the ring is empty.
    void consume();
    void reset();

    bool isEmpty() const { return _count == 0; }
    std::uint32_t count() const { return _count; }
    std::uint32_t capacity() const { return _capacity; }
    std::uint32_t readPosition() const { return _readPos; }
    std::uint32_t writePosition() const { return _writePos; }
    std::uint32_t end() const { return _end; }

private:
    // Bytes a message, prefix included, can occupy now.
    std::uint32_t room() const;

    std::uint32_t _capacity;
    std::uint32_t _end;
    std::uint32_t _count = 0;
    std::uint32_t _readPos = 0;
    std::uint32_t _writePos = 0;
    std::unique_ptr<std::uint8_t[]> _data;
};

}  // namespace netkit
