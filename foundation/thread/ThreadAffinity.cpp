#include "foundation/thread/ThreadAffinity.h"

#include <cstdio>
#include <cstdlib>

namespace foundation {

void ThreadAffinity::wrongThread(const std::source_location& caller) noexcept {
    // No trace sink or exception here: the fault is in the caller's design, and a debug build
    // stops where it happened, as a failed assert does.
    std::fprintf(stderr, "%s:%u: %s: called on a thread that does not own it\n", caller.file_name(),
                 static_cast<unsigned>(caller.line()), caller.function_name());
    std::fflush(stderr);
    std::abort();
}

}  // namespace foundation
