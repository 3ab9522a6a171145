#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/Storage.h"
#include "tools/strgio/CrashHarness.h"
#include "tools/strgio/RecordingIo.h"

namespace strgio {

// The workloads of the crash-replay campaign, each a recording a recorder would make, run once
// through a RecordingIo so that the campaign can cut it at any write:
//   default    an MBR disk (8 KiB pages, 127 pages) recorded with 4 cameras, audio, text-in,
//              events and one backward clock step, flushed every few dozen frames, until the
//              storage has wrapped twice (overwrite, preparer and journal all run);
//   eio        the same, with EIO on the first write of one media and one timeline page, so that
//              both are replaced (bad-page register);
//   container  the same stream into a container opened writable in mode 2.
// The recording is strgtool record's workload driver, in process; its notes give, for each frame,
// the writes issued once it was written, its ID and payload hash, and for each flush the writes
// issued when it returned. Here they are counted as the harness counts its points (writes only,
// syncs not counted), and each frame also gets the storage's oldest timeline ID once it was
// written. strgtool crash and the campaign's test build their images from here alone.
enum class CrashWorkloadKind { Default, Eio, Container };

struct CrashFrameNote {
    std::uint64_t writes = 0;    // writes issued once the frame was written
    std::uint64_t id = 0;        // its timeline ID
    std::uint64_t hash = 0;      // strgworkload::payloadHash of its payload's data part (or text)
    std::uint32_t size = 0;      // the data part's bytes
    std::uint64_t oldestId = 0;  // the storage's first timeline ID once the frame was written
    bool media = false;          // video or audio (else a text-in line)
};

struct CrashFlushNote {
    std::uint64_t writes = 0;  // writes issued when the flush had returned
    std::size_t frames = 0;    // frames written before it
};

struct CrashNotes {
    std::vector<CrashFrameNote> frames;
    std::vector<CrashFlushNote> flushes;  // the last one is the close's
};

class CrashWorkload {
public:
    static const std::vector<std::string>& names();
    static std::optional<CrashWorkloadKind> kindOf(std::string_view name);

    explicit CrashWorkload(CrashWorkloadKind kind);

    CrashWorkloadKind kind() const { return _kind; }
    const std::string& name() const;
    bool isDisk() const { return _kind != CrashWorkloadKind::Container; }

    // The formatted image the workload starts from.
    const std::vector<std::uint8_t>& baseImage();
    // The harness over the base image and this workload; the campaign's sample (a seeded 200
    // points, every write of the first two journaled commits, the writes after each refused
    // write of the eio workload and, in a container, the two points after each superblock
    // write) is set.
    CrashHarness& harness();
    // Runs the harness's workload when it has not run yet; the notes of that run.
    const CrashNotes& notes();
    // Write indexes (k) at which the first two journaled commits begin and end, as pairs.
    std::vector<std::pair<std::size_t, std::size_t>> firstCommits();

    // A storage of the workload's kind whose handles all reach io.
    std::unique_ptr<storage::Storage> storageOn(storage::IoBackend& io) const;
    // Opens a storage on io as the workload does (writable, mode 2).
    bool openForUse(storage::Storage& storage) const;
    // Records count more frames of a stream that follows the workload's own.
    void recordMore(storage::Storage& storage, int count) const;

    // The storage's page size and the byte offset of its region in the image.
    std::uint32_t pageSize() const { return kPageSize; }
    std::uint64_t regionOffset() const { return _regionOffset; }

    static constexpr std::uint32_t kPageSize = 8192;
    static constexpr std::size_t kSampledPoints = 200;
    static constexpr std::uint32_t kSampleSeed = 0x0C2A5123;
    // Points after each refused write of the eio workload that the sample always holds.
    static constexpr std::size_t kReplacementPoints = 24;
    // The writes the medium had taken when each of the eio workload's refusals came.
    const std::vector<std::uint64_t>& refusals() {
        harness();
        return _refusals;
    }

private:
    void run(storage::IoBackend& io);

    CrashWorkloadKind _kind;
    std::vector<std::uint8_t> _base;
    std::uint64_t _regionOffset = 0;
    std::unique_ptr<CrashHarness> _harness;
    CrashNotes _notes;
    std::vector<std::uint64_t> _refusals;
};

}  // namespace strgio
