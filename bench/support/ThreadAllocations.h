#pragma once

// Counts the heap allocations of every thread of a benchmark program, so a figure can name the
// threads that must not allocate per frame. Include it in exactly one source file of the
// program: it replaces the global operator new and delete.

#include <sys/syscall.h>
#include <unistd.h>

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
    std::atomic<long> tid{0};
};

inline constexpr std::size_t kSlots = 1024;
inline std::array<Slot, kSlots> slots;
inline std::atomic<std::size_t> nextSlot{0};
inline std::atomic<std::uint64_t> unslotted{0};
inline thread_local Slot* mine = nullptr;

inline void count() {
    if (mine == nullptr) {
        const std::size_t index = nextSlot.fetch_add(1, std::memory_order_relaxed);
        if (index >= kSlots) {
            unslotted.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        mine = &slots[index];
        mine->tid.store(static_cast<long>(::syscall(SYS_gettid)), std::memory_order_release);
    }
    mine->count.fetch_add(1, std::memory_order_relaxed);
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
            const long tid = allocations_detail::slots[i].tid.load(std::memory_order_acquire);
            if (tid == 0) {
                continue;
            }
            std::string name = allocations_detail::threadName(tid);
            if (!name.empty()) {
                snapshot.threads[tid] = {std::move(name), allocations_detail::slots[i].count.load()};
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

// Kept out of line: inlined, g++ would pair the built-in new with the free() below and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
    bench::allocations_detail::count();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
