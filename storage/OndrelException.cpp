/*
 * Turns an error code into an exception with a fixed text; codes without a text of their own still
 * get a message.
 */
#include "storage/OndrelException.h"

namespace storage {

// messageOf is static and returns literals, so it can run before the base exists and its pointer
// stays valid.
OndrelException::OndrelException(int code, std::source_location where) noexcept
    : foundation::Exception("OndrelException", code, messageOf(code), where) {}

const char* OndrelException::messageOf(int code) {
    switch (code) {
        case kNotEnoughSpace:
            return "Not enough space";
        case kRepositoryMismatch:
            return "Repository is mismatch";
        case kInvalidStorage:
            return "Invalid storage";
        case kStorageCorrupted:
            return "Storage corrupted";
        case kPageOverwritten:
            return "Page overwritten";
        case kBadPageFull:
            return "Bad Page Full";
        default:
            return "Unknown exception";
    }
}

}  // namespace storage
