/*
 * Keeps int pairs in one array that is sized at construction and never grows. Storing and
 * searching both start at the key's home slot and walk forward with wrap-around for at most one
 * lap, so they end even on a full table. get and remove share find and so agree on which slot a
 * repeated key means.
 */
#include "network/session/IntHashMap.h"

#include <cstdint>
#include <cstdlib>

namespace network {

namespace {

bool isPrime(int n) {
    if (n < 2) {
        return false;
    }
    // Comparing with n / divisor rather than squaring the divisor cannot overflow.
    for (int divisor = 2; divisor <= n / divisor; ++divisor) {
        if (n % divisor == 0) {
            return false;
        }
    }
    return true;
}

int smallestPrimeFrom(int n) {
    int candidate = n < 2 ? 2 : n;
    while (!isPrime(candidate)) {
        ++candidate;
    }
    return candidate;
}

}  // namespace

// _slots is sized from _slotCount, which must stay declared before it. A count of 10 gives p = 11
// and 47 slots.
IntHashMap::IntHashMap(int count)
    : _slotCount(4 * smallestPrimeFrom(count) + 3),
      _expectedCount(count),
      _slots(std::make_unique<Slot[]>(static_cast<std::size_t>(_slotCount))) {}

int IntHashMap::home(int key) const {
    // |INT_MIN| does not fit an int, so the magnitude is taken unsigned.
    const std::uint32_t magnitude =
        key < 0 ? 0u - static_cast<std::uint32_t>(key) : static_cast<std::uint32_t>(key);
    return static_cast<int>(magnitude % static_cast<std::uint32_t>(_slotCount));
}

void IntHashMap::put(int key, int value) {
    const int start = home(key);
    int slot = start;
    do {
        if (_slots[slot].free) {
            _slots[slot] = Slot{false, key, value};
            ++_size;
            return;
        }
        slot = (slot + 1) % _slotCount;
    } while (slot != start);
}

// Stopping at a free slot would lose keys: with 47 slots, 3 and 50 share home 3, so 50 lands in
// slot 4 and must still be found after 3 is removed.
int IntHashMap::find(int key) const {
    const int start = home(key);
    int slot = start;
    do {
        if (!_slots[slot].free && _slots[slot].key == key) {
            return slot;
        }
        slot = (slot + 1) % _slotCount;
    } while (slot != start);
    return -1;
}

bool IntHashMap::get(int key, int& value) const {
    const int slot = find(key);
    if (slot < 0) {
        return false;
    }
    value = _slots[slot].value;
    return true;
}

void IntHashMap::remove(int key) {
    const int slot = find(key);
    if (slot >= 0) {
        _slots[slot].free = true;
        --_size;
    }
}

}  // namespace network
