#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/util/IPagedStorage.h"
#include "tests/storage/StorageFixture.h"

namespace storage::testing {

// The utility's view of an engine image: its superblock and cache, a path, and a log that
// keeps its lines.
class TestStorage final : public IPagedStorage {
public:
    explicit TestStorage(EngineImage& image, std::string path = "/images/test.strg", bool readOnly = false)
        : _image(image), _path(std::move(path)), _readOnly(readOnly) {}

    SuperBlock& superBlock() override { return _image.superBlock(); }
    PageCache& pageCache() override { return _image.cache(); }
    const std::string& path() const override { return _path; }
    bool isReadOnly() const override { return _readOnly; }
    void log(std::string_view text, int level, bool flush) override {
        lines.emplace_back(text);
        levels.push_back(level);
        flushed = flushed && flush;
    }

    std::vector<std::string> lines;
    std::vector<int> levels;
    bool flushed = true;

private:
    EngineImage& _image;
    std::string _path;
    bool _readOnly;
};

}  // namespace storage::testing
