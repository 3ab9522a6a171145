#pragma once

#include <gtest/gtest.h>
#include <malloc.h>

namespace testsupport {

// Freed memory stays with the test process. Tests that copy disk images of megabytes at every
// crash point free each copy back to the system, and the next copy faults every page in again,
// which on a virtual machine costs more than the opens that read the copy. A binary registers
// one.
class FreedMemoryKept final : public ::testing::Environment {
public:
    void SetUp() override {
        constexpr int kLargestMapped = 64 << 20;
        constexpr int kTrimAbove = 256 << 20;
        mallopt(M_MMAP_THRESHOLD, kLargestMapped);
        mallopt(M_TRIM_THRESHOLD, kTrimAbove);
    }
};

}  // namespace testsupport
