#pragma once

#include <cstdint>
#include <string>

namespace network {

// Why a storage of this machine did not open. The control passes it to its host as the error of
// a local open's media-read failure, so that the operator is told which file and why, not only
// that nothing could be read. Values are kept: hosts map them to their own texts.
enum class LocalOpenFailure : std::int32_t {
    unknown = 0,     // not found out (no local client, or nothing failed)
    missing = 1,     // nothing of that name, or a path through something not a folder
    denied = 2,      // the user may not read it
    unreadable = 3,  // its open failed otherwise (an I/O error, too many files, ...)
    folder = 4,      // the kinds of file that are never a storage
    fifo = 5,
    device = 6,  // a character device, or a block device named as a storage file
    socket = 7,
    notStorage = 8,       // a readable file that is no storage, or one too damaged to open
    notRecorderDisk = 9,  // a drive named as a raw disk whose table is not a recorder's
};

// What the path names, asked after a storage of it failed to open: a stat, then an open for
// reading that never waits (O_NONBLOCK) and is closed at once. A readable file of the right kind
// is notStorage; a block device passes only when a raw disk was asked for. Any thread.
LocalOpenFailure localOpenFailureOf(const std::string& path, bool rawDisk);

}  // namespace network
