#pragma once

// The one counting operator new of the benchmarks: counts the heap allocations (and their bytes)
// of every thread of a benchmark program, so a figure can name the threads that must not
// allocate per frame, or the allocations of a pass. Include it in exactly one source file of
// the program: it replaces every global operator new and delete (plain, array, nothrow and
// aligned). Each thread counts in a slot of its own, so counting adds no shared cache line to
// the paths it measures.

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <string_view>

namespace bench {

namespace allocations_detail {

struct Slot {
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<long> tid{0};
};

// Enough for the connect storms of the load benchmarks, which start a thread a connection.
inline constexpr std::size_t kSlots = 8192;
inline std::array<Slot, kSlots> threadSlots;
inline std::atomic<std::size_t> nextSlot{0};
// The threads beyond the slots share this one.
inline Slot unslotted;
inline thread_local Slot* mine = nullptr;

inline void count(std::size_t size) {
    if (mine == nullptr) {
        const std::size_t index = nextSlot.fetch_add(1, std::memory_order_relaxed);
        if (index >= kSlots) {
            unslotted.count.fetch_add(1, std::memory_order_relaxed);
            unslotted.bytes.fetch_add(size, std::memory_order_relaxed);
            return;
        }
        mine = &threadSlots[index];
        mine->tid.store(static_cast<long>(::syscall(SYS_gettid)), std::memory_order_release);
    }
    mine->count.fetch_add(1, std::memory_order_relaxed);
    mine->bytes.fetch_add(size, std::memory_order_relaxed);
}

// Out of line, so that the compiler does not pair the replaced operators' malloc and free itself.
[[gnu::noinline]] inline void* allocate(std::size_t size) {
    count(size);
    return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] inline void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    count(size);
    void* memory = nullptr;
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    return ::posix_memalign(&memory, align, size == 0 ? 1 : size) == 0 ? memory : nullptr;
}
inline void* orThrow(void* memory) {
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}
[[gnu::noinline]] inline void release(void* memory) noexcept {
    std::free(memory);
}

template <class Field>
std::uint64_t sum(Field field) {
    std::uint64_t total = (unslotted.*field).load(std::memory_order_relaxed);
    const std::size_t used = std::min(nextSlot.load(), kSlots);
    for (std::size_t i = 0; i < used; ++i) {
        total += (threadSlots[i].*field).load(std::memory_order_relaxed);
    }
    return total;
}

// The thread's name as the kernel keeps it (at most 15 characters), or empty once it ended.
inline std::string threadName(long tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/comm";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return {};
    }
    char name[32] = {};
    const bool read = std::fgets(name, sizeof name, file) != nullptr;
    std::fclose(file);
    std::string text = read ? name : "";
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

}  // namespace allocations_detail

// The allocations and their bytes since the program started, by every thread.
inline std::uint64_t allocationCount() {
    return allocations_detail::sum(&allocations_detail::Slot::count);
}
inline std::uint64_t allocatedBytes() {
    return allocations_detail::sum(&allocations_detail::Slot::bytes);
}

// The allocations of the calling thread so far; reading it allocates nothing, so a callback
// may note it on the thread it measures.
inline std::uint64_t currentThreadAllocations() {
    const allocations_detail::Slot* slot = allocations_detail::mine;
    return slot != nullptr ? slot->count.load(std::memory_order_relaxed) : 0;
}

// The allocation counts of the living threads that have allocated, by thread id.
struct ThreadAllocations {
    struct Thread {
        std::string name;
        std::uint64_t count = 0;
    };
    std::map<long, Thread> threads;

    static ThreadAllocations now() {
        ThreadAllocations snapshot;
        const std::size_t used = std::min(allocations_detail::nextSlot.load(), allocations_detail::kSlots);
        for (std::size_t i = 0; i < used; ++i) {
            const long tid = allocations_detail::threadSlots[i].tid.load(std::memory_order_acquire);
            if (tid == 0) {
                continue;
            }
            std::string name = allocations_detail::threadName(tid);
            if (!name.empty()) {
                snapshot.threads[tid] = {std::move(name), allocations_detail::threadSlots[i].count.load()};
            }
        }
        return snapshot;
    }

    // Allocations since the earlier snapshot by the threads whose name begins with the first
    // 15 characters of name (the kernel keeps no more); by every thread when name is empty.
    std::uint64_t since(const ThreadAllocations& earlier, std::string_view name = {}) const {
        const std::string_view kept = name.substr(0, 15);
        std::uint64_t total = 0;
        for (const auto& [tid, thread] : threads) {
            if (std::string_view(thread.name).substr(0, kept.size()) != kept) {
                continue;
            }
            const auto before = earlier.threads.find(tid);
            total += thread.count - (before != earlier.threads.end() ? before->second.count : 0);
        }
        return total;
    }
};

}  // namespace bench

// Visible ("default") also to the shared libraries a program loads: the project builds with
// hidden visibility.

[[gnu::visibility("default")]] void* operator new(std::size_t size) {
    return bench::allocations_detail::orThrow(bench::allocations_detail::allocate(size));
}
[[gnu::visibility("default")]] void* operator new[](std::size_t size) {
    return bench::allocations_detail::orThrow(bench::allocations_detail::allocate(size));
}
[[gnu::visibility("default")]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return bench::allocations_detail::allocate(size);
}
[[gnu::visibility("default")]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return bench::allocations_detail::allocate(size);
}
[[gnu::visibility("default")]] void* operator new(std::size_t size, std::align_val_t alignment) {
    return bench::allocations_detail::orThrow(bench::allocations_detail::allocateAligned(size, alignment));
}
[[gnu::visibility("default")]] void* operator new[](std::size_t size, std::align_val_t alignment) {
    return bench::allocations_detail::orThrow(bench::allocations_detail::allocateAligned(size, alignment));
}
[[gnu::visibility("default")]] void* operator new(std::size_t size, std::align_val_t alignment,
                                                  const std::nothrow_t&) noexcept {
    return bench::allocations_detail::allocateAligned(size, alignment);
}
[[gnu::visibility("default")]] void* operator new[](std::size_t size, std::align_val_t alignment,
                                                    const std::nothrow_t&) noexcept {
    return bench::allocations_detail::allocateAligned(size, alignment);
}
[[gnu::visibility("default")]] void operator delete(void* memory) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete[](void* memory) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete(void* memory, std::size_t) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete[](void* memory, std::size_t) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete(void* memory, const std::nothrow_t&) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete(void* memory, std::align_val_t) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete[](void* memory, std::align_val_t) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete(void* memory, std::align_val_t,
                                                    const std::nothrow_t&) noexcept {
    bench::allocations_detail::release(memory);
}
[[gnu::visibility("default")]] void operator delete[](void* memory, std::align_val_t,
                                                      const std::nothrow_t&) noexcept {
    bench::allocations_detail::release(memory);
}
