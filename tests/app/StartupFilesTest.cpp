// The start-up files both programs read first: app.ini's folders for one program's section, and
// the text of the fatal box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/StartupFiles.h"
#include "foundation/Exception.h"
#include "tests/app/AppTestSupport.h"

namespace app {
namespace {

using testing::ScratchFolder;
using testing::writeFile;

// Section and key names match in any case, and spaces around the equals sign are not part of the
// value. Both sections have both keys, so a mix-up between the programs would show.
TEST(StartupFiles, EachProgramReadsItsOwnSectionInAnyCase) {
    ScratchFolder folder;
    writeFile(folder.file("app.ini"),
              "[torvocallback2]\nlanguage = Lang\nLNF=Skin\n[TORVO2]\nLanguage=Other\nLnf=Look\n");
    const StartupFolders notifier = readStartupFolders(folder.path(), "TORVOCallback2");
    EXPECT_EQ(notifier.language, "Lang");
    EXPECT_EQ(notifier.lnf, "Skin");
    const StartupFolders monitor = readStartupFolders(folder.path(), "torvo2");
    EXPECT_EQ(monitor.language, "Other");
    EXPECT_EQ(monitor.lnf, "Look");
}

TEST(StartupFiles, AMissingFileOrKeyIsTheSystemFileError) {
    struct Case {
        std::string content;  // empty: no app.ini at all
        const char* section;
    };
    // In order: no file, no Lnf key, an empty Language value, only the other program's section,
    // and the same the other way round. An empty value counts as a missing one.
    const std::vector<Case> cases = {{"", "TORVOCallback2"},
                                     {"[TORVOCallback2]\nLanguage=Lang\n", "TORVOCallback2"},
                                     {"[TORVOCallback2]\nLnf=Skin\nLanguage=\n", "TORVOCallback2"},
                                     {"[TORVO2]\nLanguage=Lang\nLnf=Skin\n", "TORVOCallback2"},
                                     {"[TORVOCallback2]\nLanguage=Lang\nLnf=Skin\n", "TORVO2"}};
    for (const Case& c : cases) {
        // A new folder for each case, so that no app.ini is left over from the one before.
        ScratchFolder folder;
        if (!c.content.empty()) {
            writeFile(folder.file("app.ini"), c.content);
        }
        try {
            readStartupFolders(folder.path(), c.section);
            // Reached only when nothing was thrown, which is the failure here.
            ADD_FAILURE() << "no error for " << c.section << ": " << c.content;
        } catch (const foundation::Exception& error) {
            EXPECT_STREQ(error.getMessage(), "No system file found or may be corrupted.");
        }
    }
}

// The blank line and the "ERROR: " label belong to the message: with an empty message both are
// left out, and the text ends after the second sentence.
TEST(StartupFiles, TheFatalTextAddsTheMessageOnlyWhenThereIsOne) {
    EXPECT_EQ(fatalStartupText(""),
              "A fatal error has occurred during initialization.\r\n"
              "Please reinstall this product if this problem persists.");
    EXPECT_EQ(fatalStartupText("OEM undefined"),
              "A fatal error has occurred during initialization.\r\n"
              "Please reinstall this product if this problem persists.\r\n\r\nERROR: OEM undefined");
}

}  // namespace
}  // namespace app
