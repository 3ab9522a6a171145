/*
 * Writes and syncs are logged in one sequence before they go to the target, so an entry stays in
 * the log even when the target throws. The lock covers the log and not the transfer, so with
 * several threads the target may take writes in another order than the log shows. applyLogged,
 * replay and replaySome turn such a log back into an image, working on plain vectors without the
 * recorder.
 */
#include "tools/strgio/RecordingIo.h"

#include <cstring>

namespace strgio {

std::size_t RecordingIo::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    {
        std::lock_guard lock(_mutex);
        ++_reads;
    }
    return _target.read(offset, into);
}

std::size_t RecordingIo::write(std::uint64_t offset, std::span<const std::uint8_t> from) {
    {
        std::lock_guard lock(_mutex);
        // The bytes are copied because the span is only borrowed and the caller may reuse its
        // buffer after the call.
        _log.push_back(LoggedWrite{++_sequence, false, offset, {from.begin(), from.end()}});
        ++_writes;
    }
    return _target.write(offset, from);
}

void RecordingIo::writeTogether(std::span<storage::IoTransfer> transfers) {
    {
        std::lock_guard lock(_mutex);
        // Transfers handed over together share one new batch number; a lone one gets 0 and uses
        // none up.
        const std::uint64_t batch = transfers.size() > 1 ? ++_batches : 0;
        for (const storage::IoTransfer& transfer : transfers) {
            _log.push_back(LoggedWrite{
                ++_sequence, false, transfer.offset, {transfer.bytes.begin(), transfer.bytes.end()}, batch});
            ++_writes;
        }
    }
    _target.writeTogether(transfers);
}

void RecordingIo::sync() {
    {
        std::lock_guard lock(_mutex);
        // A sync takes a sequence number but leaves _writes alone: write, sync, write gives three
        // entries and a writeCount of 2.
        _log.push_back(LoggedWrite{++_sequence, true, 0, {}});
    }
    _target.sync();
}

std::vector<LoggedWrite> RecordingIo::log() const {
    std::lock_guard lock(_mutex);
    return _log;
}

std::vector<std::pair<std::uint64_t, std::size_t>> RecordingIo::writeRanges() const {
    std::lock_guard lock(_mutex);
    std::vector<std::pair<std::uint64_t, std::size_t>> ranges;
    for (const LoggedWrite& entry : _log) {
        if (!entry.isSync) {
            ranges.emplace_back(entry.offset, entry.bytes.size());
        }
    }
    return ranges;
}

std::uint64_t RecordingIo::writeCount() const {
    std::lock_guard lock(_mutex);
    return _writes;
}

std::uint64_t RecordingIo::readCount() const {
    std::lock_guard lock(_mutex);
    return _reads;
}

// The sequence and batch counters run on, so entries logged after a clear don't repeat earlier
// numbers.
void RecordingIo::clear() {
    std::lock_guard lock(_mutex);
    _log.clear();
    _reads = 0;
    _writes = 0;
}

void applyLogged(std::vector<std::uint8_t>& base, const LoggedWrite& entry) {
    if (entry.offset + entry.bytes.size() > base.size()) {
        base.resize(entry.offset + entry.bytes.size(), 0);
    }
    if (!entry.bytes.empty()) {
        std::memcpy(base.data() + entry.offset, entry.bytes.data(), entry.bytes.size());
    }
}

// Indexes count from 0 among the writes, syncs left out, and those past the end are skipped.
// Writes are applied in the order given, so where two overlap the later index in the list wins.
std::vector<std::uint8_t> replaySome(std::vector<std::uint8_t> base, const std::vector<LoggedWrite>& log,
                                     const std::vector<std::size_t>& writes) {
    std::vector<const LoggedWrite*> all;
    for (const LoggedWrite& entry : log) {
        if (!entry.isSync) {
            all.push_back(&entry);
        }
    }
    for (std::size_t index : writes) {
        if (index < all.size()) {
            applyLogged(base, *all[index]);
        }
    }
    return base;
}

std::vector<std::uint8_t> replay(std::vector<std::uint8_t> base, const std::vector<LoggedWrite>& log,
                                 std::size_t k) {
    std::size_t applied = 0;
    for (const LoggedWrite& entry : log) {
        if (entry.isSync) {
            continue;
        }
        // Stops before write k + 1: with k = 2 the first two writes are applied and the third ends
        // the loop. A k of 0 answers the base unchanged, one beyond the log applies every write.
        if (applied++ == k) {
            break;
        }
        applyLogged(base, entry);
    }
    return base;
}

}  // namespace strgio
