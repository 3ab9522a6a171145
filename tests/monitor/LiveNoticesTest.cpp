// What the user is told when a session ends or a voice transmission stops, and how long a message
// stays over the screen.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/StringTable.h"
#include "monitor/LiveNotices.h"
#include "tests/support/monitor/KeyTexts.h"

namespace monitor {
namespace {

// Tables pair inputs with expected results for the functions behind the notices: a text's time on
// screen, the key of a disconnection reason or of a failed local open, the message built from
// them, and what a stopped voice transmission shows. The key functions are checked code by code,
// then the functions that resolve keys through a string table. In that table a key reads back as
// its own name followed by "text", so an expected string shows which key was picked. The tests
// share no state; each builds the table it needs.
TEST(MessageDuration, FiftyCharactersMakeALongMessageWhateverTheirBytes) {
    const std::string fortyNine(49, 'a');
    const std::string fifty(50, 'a');
    std::string fortyNineWide;  // 49 characters of two bytes each: 98 bytes
    for (int i = 0; i < 49; ++i) {
        // These two bytes are one character in UTF-8. A count of bytes would put this text past
        // fifty and give it the long time, so the case fails if the length is taken from size().
        fortyNineWide += "\xC3\xA9";
    }
    // Fifty itself is already long: 49 characters stay short, 50 do not. The last case adds one
    // three-byte character to the 49 wide ones, which makes 50 characters in 101 bytes.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", kShortMessageMs},
        {fortyNine, kShortMessageMs},
        {fortyNineWide, kShortMessageMs},
        {fifty, kLongMessageMs},
        {fortyNineWide + "\xE6\x97\xA5", kLongMessageMs},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(messageDurationMs(text), expected) << text.size() << " bytes";
    }
    // The table above compares against the constants themselves, so it would still pass if their
    // values changed; these two lines hold the values.
    EXPECT_EQ(kShortMessageMs, 3500);
    EXPECT_EQ(kLongMessageMs, 5000);
}

TEST(DisconnectionReason, EveryReasonGivesItsKeyAndUnknownOnesReadAsDisconnected) {
    // The list runs through 0 to 31 without a gap and adds a value below and one far above. Codes
    // inside the range can also share the general key, for example 11, 12 and 14.
    const std::vector<std::pair<int, std::string_view>> cases = {
        {0, "IDS_DISCONNECTED"},
        {1, "IDS_DISCONNECTED"},
        {2, "IDS_DISCONNECTED"},
        {3, "IDS_NETWORK_DOWN"},
        {4, "IDS_NETWORK_UNREACHABLE"},
        {5, "IDS_REMOTE_SITE_DOWN"},
        {6, "IDS_REMOTE_SITE_UNREACHABLE"},
        {7, "IDS_REMOTE_SITE_NOT_FOUND"},
        {8, "IDS_NO_REMOTE_SITE_RUNNING"},
        {9, "IDS_REMOTE_SITE_RESET_CONNECTION"},
        {10, "IDS_CONNECTION_TIMEOUT"},
        {11, "IDS_DISCONNECTED"},
        {12, "IDS_DISCONNECTED"},
        {13, "IDS_REMOTE_SITE_NO_RESPONSE"},
        {14, "IDS_DISCONNECTED"},
        {15, "IDS_PROTOCOL_NOT_SUPPORTED"},
        {16, "IDS_PROTOCOL_NOT_SUPPORTED"},
        {17, "IDS_PROTOCOL_NOT_SUPPORTED"},
        {18, "IDS_OEM_NOT_SUPPORTED"},
        {19, "IDS_LOGIN_FAILED"},
        {20, "IDS_UNKNOWN_USER"},
        {21, "IDS_INVALID_PASSWORD"},
        {22, "IDS_PERMISSION_DENIED"},
        {23, "IDS_NETWORK_ADDRESS_CHANGED"},
        {24, "IDS_NETWORK_PORT_CHANGED"},
        {25, "IDS_REMOTE_SITE_REBOOTING"},
        {26, "IDS_REMOTE_SITE_SHUTDOWN"},
        {27, "IDS_DISCONNECTED"},
        {28, "IDS_STORAGE_FORMMATED"},
        {29, "IDS_REMOTE_SITE_CHANNEL_FULL"},
        {30, "IDS_DATA_READ_FAIL"},
        {31, "IDS_DISCONNECTED"},
        {-1, "IDS_DISCONNECTED"},
        {1000, "IDS_DISCONNECTED"},
    };
    // Only the keys that the three lookups at the end resolve need a text here.
    const app::StringTable texts =
        testing::keyTexts({"IDS_DISCONNECTED", "IDS_NETWORK_DOWN", "IDS_DATA_READ_FAIL"});
    for (const auto& [reason, key] : cases) {
        EXPECT_EQ(disconnectionReasonKey(reason), key) << "reason " << reason;
    }
    EXPECT_EQ(disconnectionReasonText(3, texts), "IDS_NETWORK_DOWN text");
    EXPECT_EQ(disconnectionReasonText(30, texts), "IDS_DATA_READ_FAIL text");
    // 99 is not in the list above, so it first falls back to the general key and then takes that
    // key's text.
    EXPECT_EQ(disconnectionReasonText(99, texts), "IDS_DISCONNECTED text");
}

// A storage of this machine that did not open says which file and why instead of the media-read
// failure; an error that says nothing, or any other reason, leaves the text as it was.
TEST(DisconnectionReason, ALocalStorageThatDidNotOpenAddsItsPathAndWhy) {
    // An empty key means there is nothing to add. It comes back for 0 and for values outside 1 to
    // 9, and the message then keeps the text of the disconnection reason.
    const std::vector<std::pair<int, std::string_view>> keys = {
        {0, ""},
        {1, "IDS_LOCAL_FILE_MISSING"},
        {2, "IDS_LOCAL_FILE_DENIED"},
        {3, "IDS_LOCAL_FILE_UNREADABLE"},
        {4, "IDS_LOCAL_FILE_FOLDER"},
        {5, "IDS_LOCAL_FILE_FIFO"},
        {6, "IDS_LOCAL_FILE_DEVICE"},
        {7, "IDS_LOCAL_FILE_SOCKET"},
        {8, "IDS_LOCAL_FILE_NOT_STORAGE"},
        {9, "IDS_LOCAL_DISK_NOT_RECORDER"},
        {10, ""},
        {-1, ""},
    };
    for (const auto& [error, key] : keys) {
        EXPECT_EQ(localOpenFailureKey(error), key) << "error " << error;
    }
    const app::StringTable texts = testing::keyTexts(
        {"IDS_DATA_READ_FAIL", "IDS_LOCAL_FILE_FIFO", "IDS_LOCAL_DISK_NOT_RECORDER", "IDS_NETWORK_DOWN"});
    // The screen's one line names the file, the logs its whole path.
    EXPECT_EQ(disconnectionMessage("Storage", "/tmp/f.strg", 30, 5, texts, false),
              "Storage f.strg: IDS_LOCAL_FILE_FIFO text");
    // The last argument chooses the form of the path: false cuts "/tmp/f.strg" down to "f.strg",
    // true keeps it whole.
    EXPECT_EQ(disconnectionMessage("Storage", "/tmp/f.strg", 30, 5, texts, true),
              "Storage /tmp/f.strg: IDS_LOCAL_FILE_FIFO text");
    // A name without a slash has no folder to cut off, so the short form shows it unchanged.
    EXPECT_EQ(disconnectionMessage("Storage", "PHYSICALDRIVE2", 30, 9, texts, false),
              "Storage PHYSICALDRIVE2: IDS_LOCAL_DISK_NOT_RECORDER text");
    // Open error 0 has no key, so both the file and its cause are dropped and reason 30 speaks
    // with its own text after the name.
    EXPECT_EQ(disconnectionMessage("Storage", "/tmp/f.strg", 30, 0, texts, false),
              "Storage: IDS_DATA_READ_FAIL text");
    // Error 5 has a key, but reason 3 is not the read failure, so the error is ignored and the
    // address is not shown either.
    EXPECT_EQ(disconnectionMessage("Sim", "10.0.0.1", 3, 5, texts, false), "Sim: IDS_NETWORK_DOWN text");
}

TEST(DisconnectionReason, OnlyTheUsersOwnRequestIsNotShown) {
    // Reason 14 does have a key in the table of reasons, so hiding it is a decision apart from
    // choosing its text. The unknown -1 is shown.
    for (int reason = -1; reason <= 31; ++reason) {
        EXPECT_EQ(isDisconnectionShown(reason), reason != 14) << "reason " << reason;
    }
}

TEST(VoiceStop, EachReasonGivesItsBoxTheSignBoardOrNothing) {
    using Kind = VoiceStopNotice::Kind;
    const auto info = MessageIcon::information;
    // An empty notice stands for showing nothing. In a box the first key says whether the
    // transmission failed or stopped and the second says why: 2 and 6 share the playback cause and
    // differ only in the first key. Reason 100 is the one case with a warning icon.
    const std::vector<std::pair<int, VoiceStopNotice>> cases = {
        {0, {}},
        {1, {Kind::messageBox, "IDS_VOICE_TRANSMISSION_FAILED", "IDS_VOICE_TRANSMISSION_ALREADY", info}},
        {2, {Kind::messageBox, "IDS_VOICE_TRANSMISSION_FAILED", "IDS_VOICE_TRANSMISSION_ON_PLAYBACK", info}},
        {3, {Kind::messageBox, "IDS_VOICE_TRANSMISSION_FAILED", "IDS_VOICE_TRANSMISSION_ON_MUTE", info}},
        {4,
         {Kind::messageBox, "IDS_VOICE_TRANSMISSION_FAILED", "IDS_VOICE_TRANSMISSION_NOT_SUPPROTED", info}},
        {5, {Kind::signBoard, "IDS_VOICE_OFF", {}, info}},
        {6, {Kind::messageBox, "IDS_VOICE_TRANSMISSION_STOPPED", "IDS_VOICE_TRANSMISSION_ON_PLAYBACK", info}},
        {7, {Kind::messageBox, "IDS_VOICE_TRANSMISSION_STOPPED", "IDS_VOICE_TRANSMISSION_ON_MUTE", info}},
        {8, {}},
        {9, {}},
        {-1, {}},
        {100,
         {Kind::messageBox, "IDS_VOICE_TRANSMISSION_FAILED", "IDS_VOICE_TRANSMISSION_NO_DEVICE",
          MessageIcon::warning}},
    };
    for (const auto& [reason, expected] : cases) {
        const VoiceStopNotice notice = voiceStopNotice(reason);
        EXPECT_EQ(notice.kind, expected.kind) << "reason " << reason;
        EXPECT_EQ(notice.firstKey, expected.firstKey) << "reason " << reason;
        EXPECT_EQ(notice.secondKey, expected.secondKey) << "reason " << reason;
        // The icon counts only for a box; for the other kinds the value in the table is a filler
        // and is not compared.
        if (expected.kind == Kind::messageBox) {
            EXPECT_EQ(notice.icon, expected.icon) << "reason " << reason;
        }
    }
}

TEST(VoiceStop, ABoxJoinsItsTwoTextsWithABlankLine) {
    const app::StringTable texts = testing::keyTexts(
        {"IDS_VOICE_TRANSMISSION_STOPPED", "IDS_VOICE_TRANSMISSION_ON_MUTE", "IDS_VOICE_OFF"});
    // Reason 7 has two keys, so the blank line goes between their texts. Reason 5 has only the
    // first key and gets no trailing line breaks, and reason 8 has neither and gives an empty
    // string.
    EXPECT_EQ(voiceStopText(voiceStopNotice(7), texts),
              "IDS_VOICE_TRANSMISSION_STOPPED text\r\n\r\nIDS_VOICE_TRANSMISSION_ON_MUTE text");
    EXPECT_EQ(voiceStopText(voiceStopNotice(5), texts), "IDS_VOICE_OFF text");
    EXPECT_EQ(voiceStopText(voiceStopNotice(8), texts), "");
}

}  // namespace
}  // namespace monitor
