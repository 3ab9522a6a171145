#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace foundation {

// Holds a T that is built with the holder and never destroyed. Process-wide services that code
// in other objects' destructors may still reach at exit (the thread registry, the null thread,
// the default handlers, the real clock) live in one, declared as function-local statics, so
// the order in which the C++ runtime destroys statics cannot leave them dead while used.
template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args) {
        // Placement new rather than construct_at, so that a class with a private constructor
        // can befriend its holder.
        ::new (static_cast<void*>(_storage)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(_storage)); }

private:
    alignas(T) std::byte _storage[sizeof(T)];
};

}  // namespace foundation
