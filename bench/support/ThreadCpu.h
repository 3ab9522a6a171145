#pragma once

// The processor time of a program's threads, by name, as the kernel's scheduler counts it
// (/proc/self/task/TID/schedstat, nanoseconds on a processor). Beside a wall-clock figure it
// tells a thread that waits from one that works: on a shared machine a busy thread's pictures
// per processor second move far less with the load than its pictures per second.

#include <dirent.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace bench {

// A thread's time as the scheduler counts it: on a processor, and runnable but waiting for one
// (the rest of the wall clock it was blocked: a lock, a queue, a sleep).
struct ThreadTimes {
    std::uint64_t runNanoseconds = 0;
    std::uint64_t waitNanoseconds = 0;
};

// Calls visit(tid, name, folder) for every live thread of the process, folder being its
// /proc/self/task/TID path.
template <typename Visit>
void forEachThread(Visit visit) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        char comm[32] = {};
        if (std::FILE* file = std::fopen((task + "/comm").c_str(), "r")) {
            const bool read = std::fgets(comm, sizeof comm, file) != nullptr;
            std::fclose(file);
            if (!read) {
                continue;
            }
        }
        std::string_view threadName(comm);
        if (!threadName.empty() && threadName.back() == '\n') {
            threadName.remove_suffix(1);
        }
        visit(std::atoi(entry->d_name), threadName, task);
    }
    ::closedir(tasks);
}

// A thread's schedstat: nanoseconds on a processor, runnable but waiting, and time slices.
struct SchedStat {
    unsigned long long runNanoseconds = 0;
    unsigned long long waitNanoseconds = 0;
    unsigned long long slices = 0;
};

inline SchedStat schedStat(const std::string& taskFolder) {
    SchedStat stat;
    if (std::FILE* file = std::fopen((taskFolder + "/schedstat").c_str(), "r")) {
        if (std::fscanf(file, "%llu %llu %llu", &stat.runNanoseconds, &stat.waitNanoseconds, &stat.slices) !=
            3) {
            stat.slices = 0;
        }
        std::fclose(file);
    }
    return stat;
}

// The times summed over the live threads whose name begins with the first 15 characters of name
// (the kernel keeps no more).
inline ThreadTimes threadTimes(std::string_view name) {
    const std::string_view kept = name.substr(0, 15);
    ThreadTimes total;
    forEachThread([&](int, std::string_view threadName, const std::string& folder) {
        if (threadName.substr(0, kept.size()) != kept) {
            return;
        }
        const SchedStat stat = schedStat(folder);
        total.runNanoseconds += stat.runNanoseconds;
        total.waitNanoseconds += stat.waitNanoseconds;
    });
    return total;
}

// Nanoseconds on a processor of the calling thread.
inline std::uint64_t callerCpuNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace bench
