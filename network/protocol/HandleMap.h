#pragma once

#include <vector>

#include "network/session/IntHashMap.h"

namespace network {

// Which connection handle belongs to which session slot, both ways. Not locked: the facade
// holds its mutex.
class HandleMap {
public:
    explicit HandleMap(int slotCount);

    // The slot of a handle; -1 when unknown.
    int channelOf(int handle) const;
    // The handle of a slot; -1 when unbound.
    int handleOf(int slot) const;
    void bind(int slot, int handle);
    void unbind(int slot);
    bool isBound(int handle) const { return channelOf(handle) >= 0; }

    // The next handle of the process-wide counter, which starts at 1000 and is shared by every
    // facade, so handles are unique across services.
    static int drawHandle();
    // The handle the counter gives after the one drawn.
    static int handleAfter(int drawn);

private:
    std::vector<int> _handleOfSlot;
    IntHashMap _slotOfHandle;
};

}  // namespace network
