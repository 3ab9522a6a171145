#pragma once

#include <memory>

namespace network {

// A fixed-size open-addressing table from int keys to int values, made for an expected count:
// 4p + 3 slots, p the smallest prime not below the count. Probing is linear from |key| mod the
// slot count. A key stored twice occupies two slots (get finds the first in probe order), and a
// lookup passes over free slots, so a miss visits every slot once. Not locked: the owner
// serialises access.
class IntHashMap {
public:
    explicit IntHashMap(int count);
    IntHashMap(const IntHashMap&) = delete;
    IntHashMap& operator=(const IntHashMap&) = delete;

    // Into the first free slot from the key's home; a full table is left unchanged.
    void put(int key, int value);
    bool get(int key, int& value) const;
    // Frees the key's first slot; an unknown key changes nothing.
    void remove(int key);

    int size() const { return _size; }
    int slotCount() const { return _slotCount; }
    int expectedCount() const { return _expectedCount; }

private:
    struct Slot {
        bool free = true;
        int key = 0;
        int value = 0;
    };

    int home(int key) const;
    // The slot holding the key, or -1.
    int find(int key) const;

    int _slotCount;
    int _expectedCount;
    int _size = 0;
    std::unique_ptr<Slot[]> _slots;
};

}  // namespace network
