/*
 * Checks the JSON text that startRecord and dropRecord produce. Start records go through a real
 * python3 process, so quoting and escaping are judged by an independent parser, and the test
 * compares what that parser prints. Drop records are compared with their exact text, once for a
 * whole callback block and once for a truncated one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ConnectionItem.h"
#include "tests/support/ShellRun.h"
#include "tools/monitorstub/StubRecord.h"

namespace monitorstub {
namespace {

// python3's json module's reading of a start record: each argument as the bytes it stands for
// (bytes past ASCII travel as \u00XX), then the folder, the variable names and TORVO_APP_DIR.
constexpr const char* kReadStartRecord = R"PY(
import json, sys
d = json.loads(sys.stdin.read())
print([a.encode("latin-1") for a in d["argv"]], d["cwd"], d["env"], d["appDir"])
)PY";

// The script stands between single quotes on the shell's command line, so it must not contain one
// itself. The quoted EOF marker keeps the shell from expanding dollar signs, backquotes or
// backslashes in the record.
std::string pythonReads(const std::string& json) {
    const std::string command =
        std::string(PYTHON3_EXECUTABLE) + " -c '" + kReadStartRecord + "' <<'EOF'\n" + json + "\nEOF\n";
    return support::testing::commandOutput(command);
}

TEST(MonitorStubRecord, AnyArgumentStaysOneValidJsonString) {
    const std::vector<std::string> arguments{"/sitename:x /user:Administrator /passwd: y.strg", "a\"b\\c",
                                             "tab\there", "\xE5\x85\xA5"};
    // The names come back as A, B although they are given as B, A, and only the first equals sign
    // ends a name, so A=2=3 yields A. The null pointer ends the list.
    const char* environment[] = {"B=1", "A=2=3", nullptr};
    const std::string record = startRecord(arguments, "/srv/app folder", environment);
    EXPECT_EQ(pythonReads(record),
              "[b'/sitename:x /user:Administrator /passwd: y.strg', b'a\"b\\\\c', b'tab\\there', "
              "b'\\xe5\\x85\\xa5'] /srv/app folder ['A', 'B'] None\n");
    // The quotes in the folder must survive escaping. The value shows up only as appDir, while the
    // variable list still holds bare names.
    const char* withFolder[] = {"TORVO_APP_DIR=/srv/app \"folder\"", "A=1", nullptr};
    EXPECT_EQ(pythonReads(startRecord({}, "/", withFolder)),
              "[] / ['A', 'TORVO_APP_DIR'] /srv/app \"folder\"\n");
}

TEST(MonitorStubRecord, ADroppedCallbackItemIsDecodedAndABadBlockRefused) {
    app::ConnectionCallbackItem item;
    item._site.setName("Front Door");
    item._site.setAddress("127.0.0.1");
    item._site.setPorts(10101, 10102, 10103);
    item._dateTime = foundation::DateTime(2011, 1, 16, 11, 20, 55, 0);
    const std::vector<std::uint8_t> block = item.toBlock();
    EXPECT_EQ(
        dropRecord(block),
        R"({"drop": {"kind": 3, "name": "Front Door", "address": "127.0.0.1", "ports": [10101, 10102, 10103], )"
        R"("passwordEmpty": true, "time": "2011-01-16 11:20:55"}})");
    // Twenty bytes are too few for an item, yet the drop still leaves a record: null together with
    // the size received.
    const std::vector<std::uint8_t> cut(block.begin(), block.begin() + 20);
    EXPECT_EQ(dropRecord(cut), R"({"drop": null, "bytes": 20})");
}

}  // namespace
}  // namespace monitorstub
