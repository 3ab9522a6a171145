#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/CodecStreams.h"
#include "tests/watermark/WatermarkFixtures.h"

// The H.264 decoder wrapper as libvelmora.so's hosts see it: six exported functions, driven by a
// C program linked to the library.
namespace codec {
namespace {

TEST(ZeltaExports, TheLibraryExportsTheSixWrapperFunctions) {
    const auto listing =
        watermark::testing::runProgram({NM_PROGRAM, "-D", "--defined-only", VELMORA_LIBRARY});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::istringstream in(listing.out);
    std::string line;
    int wrapperFunctions = 0;
    while (std::getline(in, line)) {
        wrapperFunctions += line.find(" T zelta_h264_decoder_") != std::string::npos;
    }
    EXPECT_EQ(wrapperFunctions, 6);
}

TEST(ZeltaExports, ACProgramDrivesAllSix) {
    const auto run = watermark::testing::runProgram(
        {C_HOST_PROGRAM, testing::fixturePath("cif_base"), testing::fixturePath("cif_base", ".cuts")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "zelta exports: 50 units, 50 pictures\n");
}

}  // namespace
}  // namespace codec
