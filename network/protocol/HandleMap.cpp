#include "network/protocol/HandleMap.h"

#include <atomic>
#include <limits>

namespace network {

namespace {

// Handles never fall below it: -1 means no session and the local playback client's is 0.
constexpr int kFirstHandle = 1000;

std::atomic<int> nextHandle{kFirstHandle};

}  // namespace

HandleMap::HandleMap(int slotCount)
    : _handleOfSlot(static_cast<std::size_t>(slotCount), -1), _slotOfHandle(slotCount) {}

int HandleMap::channelOf(int handle) const {
    int slot = -1;
    return _slotOfHandle.get(handle, slot) ? slot : -1;
}

int HandleMap::handleOf(int slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= _handleOfSlot.size()) {
        return -1;
    }
    return _handleOfSlot[static_cast<std::size_t>(slot)];
}

void HandleMap::bind(int slot, int handle) {
    unbind(slot);
    _handleOfSlot[static_cast<std::size_t>(slot)] = handle;
    _slotOfHandle.put(handle, slot);
}

void HandleMap::unbind(int slot) {
    const int handle = handleOf(slot);
    if (handle >= 0) {
        _slotOfHandle.remove(handle);
        _handleOfSlot[static_cast<std::size_t>(slot)] = -1;
    }
}

int HandleMap::drawHandle() {
    int drawn = nextHandle.load(std::memory_order_relaxed);
    while (!nextHandle.compare_exchange_weak(drawn, handleAfter(drawn), std::memory_order_relaxed)) {
    }
    return drawn;
}

int HandleMap::handleAfter(int drawn) {
    // Past the largest int it starts again rather than wrap to negative values, -1 and 0.
    return drawn >= kFirstHandle && drawn < std::numeric_limits<int>::max() ? drawn + 1 : kFirstHandle;
}

}  // namespace network
