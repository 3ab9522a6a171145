/*
 * Faults are armed by the setters and consulted by read and write under one mutex, in a fixed
 * order, before a transfer goes on to the target. Arming a fault again replaces its earlier
 * setting, and different faults can be armed together. A transfer that meets none is forwarded
 * after the lock is released.
 */
#include "tools/strgio/FaultIo.h"

#include <cerrno>

#include "foundation/Exception.h"

namespace strgio {

void FaultIo::failWrite(std::uint64_t k) {
    std::lock_guard lock(_mutex);
    _failWrite = k;
}

void FaultIo::shortWrite(std::uint64_t k) {
    std::lock_guard lock(_mutex);
    _shortWrite = k;
}

void FaultIo::failReads(std::uint64_t offset, std::uint64_t length, std::uint64_t times) {
    std::lock_guard lock(_mutex);
    _failReads = {offset, length};
    _failReadsLeft = times;
}

void FaultIo::shortReads(std::uint64_t offset, std::uint64_t length) {
    std::lock_guard lock(_mutex);
    _shortReads = {offset, length};
}

void FaultIo::interruptOnce() {
    std::lock_guard lock(_mutex);
    _interrupt = true;
}

void FaultIo::dropWritesAfter(std::uint64_t k) {
    std::lock_guard lock(_mutex);
    _dropAfter = k;
}

std::uint64_t FaultIo::writeCount() const {
    std::lock_guard lock(_mutex);
    return _writes;
}

std::size_t FaultIo::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    {
        std::lock_guard lock(_mutex);
        if (_interrupt) {
            _interrupt = false;
            throw foundation::SystemException(EINTR);
        }
        // Both ranges are half-open: with 4096 and length 512 armed, a read of 97 bytes at 4000
        // touches the range, one starting at 4608 does not.
        if (_failReads && offset < _failReads->first + _failReads->second &&
            _failReads->first < offset + into.size()) {
            // With times 2 the first failing read leaves 1 and the second reaches 0 and disarms
            // the range. A count of 0 at the start skips the decrement, so the range stays armed.
            if (_failReadsLeft != 0 && --_failReadsLeft == 0) {
                _failReads.reset();
            }
            throw foundation::SystemException(EIO);
        }
        if (_shortReads && offset < _shortReads->first + _shortReads->second &&
            _shortReads->first < offset + into.size()) {
            return _target.read(offset, into.first(into.size() / 2));
        }
    }
    return _target.read(offset, into);
}

std::size_t FaultIo::write(std::uint64_t offset, std::span<const std::uint8_t> from) {
    std::uint64_t k;
    {
        std::lock_guard lock(_mutex);
        if (_interrupt) {
            _interrupt = false;
            throw foundation::SystemException(EINTR);
        }
        // Counted after the EINTR check, so an interrupted write uses up no number and its retry
        // still meets the fault armed for k.
        k = ++_writes;
        if (_failWrite && *_failWrite == k) {
            throw foundation::SystemException(EIO);
        }
        // After dropWritesAfter(3), writes 1 to 3 pass and 4 onwards stop here. The failure check
        // comes first, so a dropped write can still throw.
        if (_dropAfter && k > *_dropAfter) {
            return from.size();
        }
        if (_shortWrite && *_shortWrite == k) {
            return _target.write(offset, from.first(from.size() / 2));
        }
    }
    return _target.write(offset, from);
}

}  // namespace strgio
