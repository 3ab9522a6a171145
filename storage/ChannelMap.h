#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <unordered_map>

namespace storage {

// A value per channel mask, as the recording path keeps one per camera for every frame it
// writes. A mask of one camera (the usual case) is a slot of its own, found without hashing;
// any other mask, 0 included, goes to a hash map. Either way a mask holds at most one value,
// and every value present is visited once by forEach, in no particular order.
template <typename Value>
class ChannelMap {
public:
    // The value of the mask; nullptr when the mask has none.
    Value* find(std::uint32_t mask) {
        if (isOneCamera(mask)) {
            const int bit = std::countr_zero(mask);
            return (_present & mask) != 0 ? &_single[static_cast<std::size_t>(bit)] : nullptr;
        }
        const auto found = _other.find(mask);
        return found != _other.end() ? &found->second : nullptr;
    }
    bool contains(std::uint32_t mask) const {
        return isOneCamera(mask) ? (_present & mask) != 0 : _other.contains(mask);
    }
    // The value of the mask, a value-initialised one put in first when it had none.
    Value& operator[](std::uint32_t mask) {
        if (isOneCamera(mask)) {
            Value& slot = _single[static_cast<std::size_t>(std::countr_zero(mask))];
            if ((_present & mask) == 0) {
                _present |= mask;
                slot = Value{};
            }
            return slot;
        }
        return _other[mask];
    }
    void clear() {
        _present = 0;
        _other.clear();
    }
    // Calls visit(mask, value) for each value present until it answers true; answers whether
    // one did.
    template <typename Visit>
    bool forEach(Visit visit) {
        for (std::uint32_t rest = _present; rest != 0; rest &= rest - 1) {
            const int bit = std::countr_zero(rest);
            if (visit(std::uint32_t{1} << bit, _single[static_cast<std::size_t>(bit)])) {
                return true;
            }
        }
        for (auto& [mask, value] : _other) {
            if (visit(mask, value)) {
                return true;
            }
        }
        return false;
    }

private:
    // Spelled out: std::has_single_bit becomes a library call where the target lacks popcnt.
    static bool isOneCamera(std::uint32_t mask) { return mask != 0 && (mask & (mask - 1)) == 0; }

    std::uint32_t _present = 0;
    std::array<Value, 32> _single{};
    std::unordered_map<std::uint32_t, Value> _other;
};

}  // namespace storage
