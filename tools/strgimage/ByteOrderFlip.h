#pragma once

#include <cstdint>
#include <span>

namespace strgimage {

// Turns a storage image into the other byte order, as a recorder of the other kind would have
// written it: every page of every track the superblock's track area lists (each chain followed
// from its first page) has its header fields and its records' integer fields swapped in place,
// and the superblock's byte-order word is set to match. Payloads, texts, four-character codes
// and bytes no field names stay as they were, so a second flip gives the image back byte for
// byte. The superblock itself is little-endian in both orders and keeps every other byte.
//
// Journal pages that hold entries are refused with LayoutError (their entries are not laid out
// here), as is a region too short for its superblock. A page beyond the image's end (a
// container's pages are written as it grows) ends its chain; one cut by the end is flipped as
// far as it goes.
void flipByteOrder(std::span<std::uint8_t> image, std::uint64_t regionOffset = 0);

}  // namespace strgimage
