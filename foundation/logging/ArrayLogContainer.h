#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>

#include "foundation/logging/ILogContainer.h"

namespace foundation {

// A page of a log held in place: Capacity records of type Record (an ILoggable with a default
// constructor), made once and reloaded by every page read into it. A viewer owns one and reads
// pages of at most Capacity rows.
template <class Record, std::size_t Capacity>
class ArrayLogContainer : public ILogContainer {
public:
    static constexpr std::size_t kCapacity = Capacity;

    ILoggable& itemAt(int index) override { return at(index); }

    // The record at index (0 to Capacity - 1); std::out_of_range outside.
    Record& at(int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= Capacity) {
            throw std::out_of_range("log page index");
        }
        return _records[static_cast<std::size_t>(index)];
    }
    const Record& at(int index) const { return const_cast<ArrayLogContainer*>(this)->at(index); }

private:
    std::array<Record, Capacity> _records{};
};

}  // namespace foundation
