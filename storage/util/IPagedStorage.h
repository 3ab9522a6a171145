#pragma once

#include <string>
#include <string_view>

namespace storage {

class PageCache;
class SuperBlock;

// What the storage utility and the track walkers need of a storage: its superblock and page
// cache, its path for messages, whether it is open read-only, and its own log.
class IPagedStorage {
public:
    static constexpr int kLogError = 0;

    virtual ~IPagedStorage() = default;
    virtual SuperBlock& superBlock() = 0;
    virtual PageCache& pageCache() = 0;
    virtual const std::string& path() const = 0;
    virtual bool isReadOnly() const = 0;
    // Writes one line to the storage's log; flush forces it out at once.
    virtual void log(std::string_view text, int level, bool flush) = 0;
};

}  // namespace storage
