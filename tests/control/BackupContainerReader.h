// Reads a container's media and text-in records without the storage engine: strginspect's
// inspector finds the chains (and judges the image), and the records are cut from the pages
// by the format's layout. The oracle of the backup tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"
#include "tools/strgimage/Inspector.h"

namespace velmora::testing {

// One media record: a 64-byte header, then dataLength + extensionLength bytes of payload. The
// payload is shorter than that sum only when the chain ends before the record does.
struct StoredMedia {
    std::uint16_t kind = 0;
    std::uint16_t frameIndex = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t dataLength = 0;
    std::uint32_t extensionLength = 0;
    std::uint64_t id = 0;
    std::uint32_t secondMask = 0;
    std::vector<std::uint8_t> payload;  // data and extension area
};

// One text-in record, cut from a fixed slot of 128 bytes.
struct StoredTextIn {
    std::uint32_t channelMask = 0;
    std::uint64_t id = 0;
    std::array<std::uint8_t, 8> dateTime{};
    std::uint32_t secondMask = 0;
    std::uint32_t flags = 0;
    std::string text;
};

class BackupContainerReader {
public:
    // The path is read twice, once by the inspector and once as raw bytes, so the file must not
    // change in between: offsets from the report index into _bytes.
    explicit BackupContainerReader(const std::string& path)
        : _report(strgimage::inspectFile(path)), _bytes(support::testing::readFileBytes(path)) {}

    const strgimage::Report& report() const { return _report; }

    // Walks the pages in chain order and returns the records in that order. A chain with pages
    // needs a superblock in the report, because the page size and offsets come from it.
    std::vector<StoredMedia> media() const {
        std::vector<StoredMedia> out;
        const std::vector<const strgimage::PageReport*> pages = chain("MDEA");
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const std::uint64_t base = pageOffset(pages[p]->number);
            const std::uint32_t size = pageSize();
            // Starts at the page's first own record, which skips the tail of one begun on the page
            // before.
            std::uint32_t at = pages[p]->header.firstItemOffset;
            const std::uint32_t count = pages[p]->header.itemCount;
            for (std::uint32_t i = 0; i < count; ++i) {
                StoredMedia m;
                const std::uint64_t h = base + at;
                m.kind = u16(h);
                m.frameIndex = u16(h + 2);
                m.channelMask = u32(h + 8);
                m.dataLength = u32(h + 12);
                m.id = u64(h + 16);
                m.secondMask = u32(h + 48);
                m.extensionLength = u32(h + 52);
                const std::uint64_t length = std::uint64_t{m.dataLength} + m.extensionLength;
                // The part of the payload that fits behind the header. With pages of 4096 bytes, a
                // record at 3996 with 200 bytes of payload has 4096 - 4060 = 36 here and 164 on
                // the next page.
                const std::uint64_t inPage = std::min<std::uint64_t>(length, size - (at + 64));
                append(m.payload, h + 64, inPage);
                // The tail comes from the next page of the chain, whatever its number, and starts
                // 128 bytes into it. It is taken from that one page, so a record spans two pages
                // at most.
                if (inPage < length && p + 1 < pages.size()) {
                    append(m.payload, pageOffset(pages[p + 1]->number) + 128, length - inPage);
                }
                out.push_back(std::move(m));
                at += static_cast<std::uint32_t>(64 + length);
                // The record filled or overran the page; the next one is found through the
                // following page's firstItemOffset.
                if (at >= size) {
                    break;
                }
            }
        }
        return out;
    }

    std::vector<StoredTextIn> textIns() const {
        std::vector<StoredTextIn> out;
        for (const strgimage::PageReport* page : chain("TEXT")) {
            const std::uint64_t base = pageOffset(page->number);
            const std::uint32_t first = page->header.firstItemOffset;
            const std::uint32_t count = page->header.itemCount;
            for (std::uint32_t i = 0; i < count; ++i) {
                // Slots have a fixed size and stay within their page, so the index alone gives the
                // position.
                const std::uint64_t r = base + first + std::uint64_t{i} * 128;
                StoredTextIn t;
                t.channelMask = u32(r + 8);
                t.id = u64(r + 16);
                std::memcpy(t.dateTime.data(), _bytes.data() + r + 24, 8);
                t.secondMask = u32(r + 48);
                t.flags = u32(r + 56);
                // Copies up to the first zero byte, leaving out whatever follows it in the slot.
                t.text = std::string(reinterpret_cast<const char*>(_bytes.data() + r + 60));
                out.push_back(t);
            }
        }
        return out;
    }

private:
    // Joins the pages of every chain whose four-character type matches, in report order; no match
    // gives an empty list. The pointers refer into _report and are valid as long as the reader.
    std::vector<const strgimage::PageReport*> chain(const char* type) const {
        std::vector<const strgimage::PageReport*> pages;
        for (const strgimage::ChainReport& c : _report.chains) {
            if (std::string(c.entry.type.data(), 4) == type) {
                for (const strgimage::PageReport& p : c.pages) {
                    pages.push_back(&p);
                }
            }
        }
        return pages;
    }
    std::uint32_t pageSize() const { return _report.superBlock->pageSize; }
    // Page numbers start at 1: with 4096-byte pages, page 3 begins 8192 bytes after the data
    // offset.
    std::uint64_t pageOffset(std::uint32_t page) const {
        return _report.regionOffset + _report.superBlock->dataOffset + std::uint64_t{page - 1} * pageSize();
    }
    // The caller keeps at + length within the file, as the iterators are not checked.
    void append(std::vector<std::uint8_t>& to, std::uint64_t at, std::uint64_t length) const {
        to.insert(to.end(), _bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  _bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    std::uint16_t u16(std::uint64_t at) const {
        return static_cast<std::uint16_t>(_bytes[at] | _bytes[at + 1] << 8);
    }
    // Little-endian, built from bytes so that host byte order and alignment do not matter. Each
    // byte is widened first, because shifting a promoted int by 24 could reach its sign bit.
    std::uint32_t u32(std::uint64_t at) const {
        return std::uint32_t{_bytes[at]} | std::uint32_t{_bytes[at + 1]} << 8 |
               std::uint32_t{_bytes[at + 2]} << 16 | std::uint32_t{_bytes[at + 3]} << 24;
    }
    std::uint64_t u64(std::uint64_t at) const { return u32(at) | std::uint64_t{u32(at + 4)} << 32; }

    strgimage::Report _report;
    std::vector<std::uint8_t> _bytes;
};

}  // namespace velmora::testing
