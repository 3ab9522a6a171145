/*
 * Keeps the connection state of one slot, with a mutex joining each handle check to its write.
 * bind hands the record to a handle, requestClose and the mask updates act for that handle alone,
 * and end wipes it.
 */
#include "network/protocol/ChannelRecord.h"

#include "network/session/DisconnectReason.h"

namespace network {

using foundation::MutexLock;

void ChannelRecord::clear() {
    _handle = kNoConnection;
    setConnected(false);
    _userRequested.store(false, std::memory_order_release);
    setLogin(0, 0, 0);
    _videoMask.store(0, std::memory_order_release);
    _audioMask.store(0, std::memory_order_release);
}

void ChannelRecord::bind(int handle) {
    MutexLock lock(_mutex);
    clear();
    _handle = handle;
}

bool ChannelRecord::end() {
    MutexLock lock(_mutex);
    // Read before clear() resets the flag.
    const bool userRequested = _userRequested.load(std::memory_order_acquire);
    clear();
    return userRequested;
}

int ChannelRecord::reasonOfClose(void* attachment, const SessionEvent* event) {
    auto* record = static_cast<ChannelRecord*>(attachment);
    // end() clears the record whichever reason is then reported.
    if (record != nullptr && record->end()) {
        return kReasonUserRequested;
    }
    return event != nullptr ? event->reason : kReasonUnknown;
}

bool ChannelRecord::requestClose(int handle) {
    MutexLock lock(_mutex);
    // An unbound record also holds kNoConnection, so comparing handles alone would accept -1.
    if (handle == kNoConnection || _handle != handle) {
        return false;
    }
    _userRequested.store(true, std::memory_order_release);
    return true;
}

// After login with mask 0 stored, 5 answers true; 5 again answers false.
bool ChannelRecord::updateMask(std::atomic<std::uint32_t>& field, int handle, foundation::BitMask32 mask) {
    MutexLock lock(_mutex);
    if (handle == kNoConnection || _handle != handle || !isLoggedIn() ||
        field.load(std::memory_order_acquire) == mask.value()) {
        return false;
    }
    field.store(mask.value(), std::memory_order_release);
    return true;
}

bool ChannelRecord::updateVideoMask(int handle, foundation::BitMask32 mask) {
    return updateMask(_videoMask, handle, mask);
}

bool ChannelRecord::updateAudioMask(int handle, foundation::BitMask32 mask) {
    return updateMask(_audioMask, handle, mask);
}

int ChannelRecord::handle() const {
    MutexLock lock(_mutex);
    return _handle;
}

}  // namespace network
