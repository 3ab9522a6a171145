#include "network/protocol/HandleMap.h"

#include <atomic>

namespace network {

namespace {

std::atomic<int> nextHandle{1000};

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
    return static_cast<int>(static_cast<unsigned>(drawn) + 1U);
}

}  // namespace network
