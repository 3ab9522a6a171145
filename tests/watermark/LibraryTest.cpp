#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/watermark/WatermarkFixtures.h"

// libvelmora.so as its hosts see it: the symbols it exports and a C program that links to it.
namespace watermark {
namespace {

using testing::fixturePath;
using testing::runProgram;

// The detector, the decoder wrapper and the control's C entry, and nothing else.
TEST(VelmoraLibrary, ExportsTheDetectorsEntryPointsAndNothingElse) {
    const auto listing = runProgram({NM_PROGRAM, "-D", "--defined-only", VELMORA_LIBRARY});
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::set<std::string> functions;
    std::istringstream in(listing.out);
    std::string address;
    std::string kind;
    std::string name;
    while (in >> address >> kind >> name) {
        if (kind == "T" || kind == "W" || kind == "i") {
            functions.insert(name);
        }
    }
    EXPECT_EQ(functions,
              (std::set<std::string>{"Init", "PostProcessing", "WM_detect", "zelta_h264_decoder_create",
                                     "zelta_h264_decoder_open", "zelta_h264_decoder_decode",
                                     "zelta_h264_decoder_flush", "zelta_h264_decoder_destroy",
                                     "zelta_h264_decoder_free", "VelmoraCreateControl", "VelmoraCreateObject",
                                     "VelmoraCanUnloadNow", "VelmoraDispatchMemberCount"}));
}

TEST(VelmoraLibrary, ACProgramGetsOneForAMarkedKeyPicture) {
    const auto marked = runProgram({C_CLIENT_PROGRAM, fixturePath("wm-base1-m3"), "3"});
    EXPECT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out, "1\n");
    const auto tampered = runProgram({C_CLIENT_PROGRAM, fixturePath("wm-base1-tamper"), "3"});
    EXPECT_EQ(tampered.out, "2\n");
}

}  // namespace
}  // namespace watermark
