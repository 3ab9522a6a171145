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
    return nextHandle.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace network
