#pragma once

#include <source_location>

#include "foundation/Exception.h"

namespace storage {

// The storage engine's exception. The message follows from the code:
// 1 "Not enough space", 2 "Repository is mismatch", 3 "Invalid storage",
// 4 "Storage corrupted" (a page, link or count is not what the format requires),
// 5 "Page overwritten", 6 "Bad Page Full", any other "Unknown exception".
class OndrelException : public foundation::Exception {
public:
    static constexpr int kNotEnoughSpace = 1;
    static constexpr int kRepositoryMismatch = 2;
    static constexpr int kInvalidStorage = 3;
    static constexpr int kStorageCorrupted = 4;
    static constexpr int kPageOverwritten = 5;
    static constexpr int kBadPageFull = 6;

    explicit OndrelException(int code, std::source_location where = std::source_location::current()) noexcept;

    static const char* messageOf(int code);
};

}  // namespace storage
