#pragma once

#include <source_location>
#include <string_view>

namespace foundation {
class Exception;
}

namespace storage {

class Storage;

// The repair code's conditions are tested only while a correction runs its repair steps on
// this thread: a storage opened on another thread at the same time is not affected.
inline thread_local bool assertionsEnabled = false;

// Sets assertionsEnabled for its lifetime and clears it after, also when an exception leaves.
class AssertionsEnabledScope {
public:
    AssertionsEnabledScope() { assertionsEnabled = true; }
    ~AssertionsEnabledScope() { assertionsEnabled = false; }
    AssertionsEnabledScope(const AssertionsEnabledScope&) = delete;
    AssertionsEnabledScope& operator=(const AssertionsEnabledScope&) = delete;
};

// Throws foundation::AssertionFailException with the condition's text when assertionsEnabled
// is set and the condition does not hold; does nothing while the flag is clear.
void correctionCheck(bool holds, std::string_view condition,
                     std::source_location where = std::source_location::current());

// A line of the repair's trail: the storage log (info, flushed at once) and the trace.
void correctionLog(Storage& storage, std::string_view text);
// The exception's text form as one line of that trail.
void correctionLog(Storage& storage, const foundation::Exception& error);

}  // namespace storage
