// Fuzz target: the tracks over a damaged storage. The seed is a small container the engine
// records from the stream source (timeline, recording table, media, events, text-in, info);
// each input is a patch list applied to a copy of it. The patched image is opened read-only,
// every query runs and the storage closes; the image must come out unchanged. Then a copy opens
// writable, takes more of the stream, runs the queries again and closes with a flush. The
// writable storage is not queried before it takes frames: the read-only open plays what the
// repair keeps, so that pass went over the items the read-only pass had just covered.
//
// Only the engine's own refusals (OndrelException, IOException) may end an open or a query;
// anything else escapes and is a finding, as are sanitizer reports and hangs.
//
// Patch list: repeated [page u16][offset u16][length u8][bytes...], little-endian. The page is
// taken modulo the page count. Offset bit 15 aims at the page header (offset modulo 128),
// otherwise anywhere in the page. A length with bit 7 set copies the whole page over page
// (offset modulo the page count) instead, which makes cycles and stale links.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/FileStorage.h"
#include "tools/fuzz/StorageFuzzSupport.h"
#include "tools/strgio/BorrowedIo.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgworkload/StreamSource.h"

namespace {

using namespace storagefuzz;

constexpr std::uint32_t kFuzzPageSize = 4096;
// A container grows by whole container pages' worth of size, whatever its own page size.
constexpr std::uint64_t kFuzzStorageSize = 96 * storage::FileStorage::kContainerPageSize;

// A container storage on a memory image.
class FuzzContainer {
public:
    explicit FuzzContainer(std::vector<std::uint8_t> image) : _io(std::move(image)) {
        _storage.setHandleOpener([this](const std::string&, bool) -> std::unique_ptr<storage::IoBackend> {
            return std::make_unique<strgio::BorrowedIo>(_io);
        });
        _storage.setStorageSize(kFuzzStorageSize);
    }

    storage::FileStorage& storage() { return _storage; }
    // The image, moved out once the storage is closed.
    std::vector<std::uint8_t> release() { return _io.release(); }

private:
    strgio::MemoryIo _io;
    storage::FileStorage _storage;
};

constexpr std::uint32_t kMaxPayload = 1500;

const std::vector<std::uint8_t>& seedImage() {
    static const std::vector<std::uint8_t> image = [] {
        FuzzContainer container({});
        container.storage().openForWriting("seed.strg");
        storage::FormatParameters parameters;
        parameters.pageSize = kFuzzPageSize;
        parameters.description = "fuzz seed";
        parameters.recorderDescription["Model"] = "fuzz";
        container.storage().format(parameters);
        StreamWriter writer(container.storage());
        strgworkload::StreamSource source(fuzzStream(21, 12, kMaxPayload));
        strgworkload::StreamFrame frame;
        while (source.next(frame)) {
            writer.write(frame);
        }
        fuzzCheck(container.storage().close(true), "the seed did not close");
        return container.release();
    }();
    return image;
}

std::vector<std::uint8_t> patched(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image = imageBuffers().copyOf(seedImage());
    const std::size_t pages = image.size() / kFuzzPageSize;
    std::size_t at = 0;
    while (at + 5 <= size) {
        const std::size_t page = (data[at] | data[at + 1] << 8) % pages;
        const unsigned offset = data[at + 2] | data[at + 3] << 8;
        const unsigned length = data[at + 4];
        at += 5;
        std::uint8_t* pageStart = image.data() + page * kFuzzPageSize;
        if ((length & 0x80) != 0) {
            const std::size_t target = offset % pages;
            std::memmove(image.data() + target * kFuzzPageSize, pageStart, kFuzzPageSize);
            continue;
        }
        const std::size_t into = (offset & 0x8000) != 0 ? offset % 128 : offset % kFuzzPageSize;
        for (unsigned i = 0; i < length && at < size && into + i < kFuzzPageSize; ++i) {
            pageStart[into + i] = data[at++];
        }
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image = patched(data, size);

    {
        FuzzContainer looking(imageBuffers().copyOf(image));
        bool opened = false;
        engineMayRefuse(
            [&] { opened = looking.storage().open("fuzz.strg", storage::StorageAccess::ReadOnly, 2); });
        if (opened) {
            runEveryQuery(looking.storage());
        }
        engineMayRefuse([&] { looking.storage().close(false); });
        std::vector<std::uint8_t> after = looking.release();
        fuzzCheck(after == image, "a read-only open changed the image");
        imageBuffers().giveBack(std::move(after));
    }

    FuzzContainer writing(std::move(image));
    bool opened = false;
    engineMayRefuse(
        [&] { opened = writing.storage().open("fuzz.strg", storage::StorageAccess::Writable, 2); });
    if (opened) {
        engineMayRefuse([&] {
            StreamWriter(writing.storage())
                .writeAll(
                    streamFrames(static_cast<std::uint32_t>(size % kAppendedStreamCount), 2, kMaxPayload));
        });
        runEveryQuery(writing.storage());
    }
    engineMayRefuse([&] { writing.storage().close(true); });
    imageBuffers().giveBack(writing.release());
    return 0;
}
