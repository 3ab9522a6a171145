/*
 * Checks what each OEM edition answers and how an edition is picked. OemFactory makes an Oem from
 * a numeric code for one of two programs and may change the SetupDefaults it was given;
 * OemIdentifier turns the oem text into such a code and keeps the resulting edition. The answers
 * are written out as text and compared with a golden file, so a changed answer shows up as a
 * changed line.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/oem/OemFactory.h"
#include "app/oem/OemIdentifier.h"
#include "foundation/Exception.h"
#include "tests/app/AppTestSupport.h"

namespace app {
namespace {

std::string yesNo(bool value) {
    return value ? "true" : "false";
}

// The 24 slots of an edition, one "NAME program slot=value" line each.
std::string describe(const char* name, Program program, const Oem& oem) {
    std::vector<std::string> users;
    oem.getUserNames(users);
    std::string joined;
    for (const std::string& user : users) {
        joined += (joined.empty() ? "" : "|") + user;
    }
    // The position in this list is the slot number in the golden file, so reordering or inserting
    // a getter renumbers the lines after it.
    const std::vector<std::string> programSlots = {
        oem.getName(),
        oem.getTitle(),
        oem.getExecutableName(),
        oem.getCallbackExecutableName(),
        oem.getSetupFileName(),
        oem.getDataFileName(),
        oem.getUserFileName(),
        oem.getSystemLogFileName(),
        oem.getDebugLogFileName(),
        oem.getCallbackLogFileName(),
        oem.getStorageFileExtension(),
        oem.getAdministratorName(),
        oem.getEmptyText(),
        std::to_string(oem.getLivePort()),
        std::to_string(oem.getPlaybackPort()),
        std::to_string(oem.getSetupPort()),
        std::to_string(oem.getNotificationPort()),
        yesNo(oem.getFirstSwitch()),
        yesNo(oem.getSecondSwitch()),
        yesNo(oem.getThirdSwitch()),
        yesNo(oem.isConnectionDragEnabled()),
        yesNo(oem.hasGSensorEvents()),
        yesNo(oem.hasMapPanel()),
        joined,
    };
    std::ostringstream text;
    for (std::size_t slot = 0; slot < programSlots.size(); ++slot) {
        // Slots count from 1 in the text, while the index counts from 0.
        text << name << ' ' << (program == Program::Monitoring ? "monitoring" : "notification") << ' '
             << slot + 1 << '=' << programSlots[slot] << '\n';
    }
    return text.str();
}

TEST(Oem, EveryEditionAnswersItsGoldenSlotsInBothPrograms) {
    // In the order of the edition codes, because create() below is called with kOemBLANK11 + i. A
    // name in the wrong place would label another edition's answers.
    const char* names[] = {"BLANK11", "BLANK12", "HOLVANTE", "ZORPA", "PELTA", "RUV", "QX", "KARVO"};
    std::string described;
    for (std::uint32_t i = 0; i < 8; ++i) {
        for (const Program program : {Program::Monitoring, Program::Notification}) {
            // Made anew for each edition, since creating one may alter the defaults.
            SetupDefaults defaults;
            OemFactory factory(program, defaults);
            const std::unique_ptr<Oem> oem = factory.create(kOemBLANK11 + i);
            ASSERT_NE(oem, nullptr);
            described += describe(names[i], program, *oem);
        }
    }
    // Compares the whole text at once: 8 editions, 2 programs and 24 slots make 384 lines, in the
    // order of the loops above.
    EXPECT_EQ(described, testing::readFile(TORVO_APP_TEST_DIR + std::string("/golden/oem-slots.txt")));
}

// An unknown code is answered with a null pointer, not an exception, so callers of create() have
// to check the result.
TEST(Oem, AnUnknownCodeMakesNoEdition) {
    SetupDefaults defaults;
    OemFactory factory(Program::Monitoring, defaults);
    EXPECT_EQ(factory.create(0x109), nullptr);
    EXPECT_EQ(factory.create(0x100), nullptr);
}

// PELTA changes the defaults for the monitoring program only, RUV for both programs. KARVO stands
// for an edition that leaves them as they were.
TEST(Oem, TwoEditionsChangeTheSettingsDefaults) {
    const SetupDefaults plain;
    struct Case {
        const char* name;
        std::uint32_t code;
        Program program;
        SetupDefaults expected;
    } cases[] = {
        {"PELTA monitoring", kOemPELTA, Program::Monitoring, {1033, 0, 0, 1, 0}},
        {"PELTA notification", kOemPELTA, Program::Notification, plain},
        {"RUV monitoring", kOemRUV, Program::Monitoring, {1041, 2, 1, 0, 0}},
        {"RUV notification", kOemRUV, Program::Notification, {1041, 2, 1, 0, 0}},
        {"KARVO", kOemKARVO, Program::Monitoring, plain},
    };
    for (const Case& c : cases) {
        SetupDefaults defaults;
        // The edition itself is thrown away at once; what counts is the change left behind in
        // defaults, which the factory works on directly.
        OemFactory(c.program, defaults).create(c.code);
        EXPECT_EQ(defaults.language, c.expected.language) << c.name;
        EXPECT_EQ(defaults.dateFormat, c.expected.dateFormat) << c.name;
        EXPECT_EQ(defaults.timeFormat, c.expected.timeFormat) << c.name;
        EXPECT_EQ(defaults.sitePanelVisible, c.expected.sitePanelVisible) << c.name;
        EXPECT_EQ(defaults.toolPanelVisible, c.expected.toolPanelVisible) << c.name;
    }
}

TEST(OemIdentifier, MapsTheOemTextWithoutRegardToCase) {
    // Code 0 marks a text that must be refused; an empty text is refused just like an unknown one.
    const struct {
        const char* text;
        std::uint32_t code;
    } cases[] = {{"blank11", kOemBLANK11}, {"Ruv", kOemRUV}, {"KARVO", kOemKARVO}, {"", 0}, {"BLANK13", 0}};
    for (const auto& c : cases) {
        SetupDefaults defaults;
        OemFactory factory(Program::Monitoring, defaults);
        OemIdentifier identifier;
        if (c.code == 0) {
            try {
                identifier.init(factory, c.text);
                ADD_FAILURE() << "accepted \"" << c.text << "\"";
            } catch (const foundation::Exception& e) {
                EXPECT_STREQ(e.getMessage(), "OEM undefined") << c.text;
            }
            // A refused text leaves the identifier unset, the same state that reset() brings back
            // below.
            EXPECT_EQ(identifier.getCode(), 0u);
            EXPECT_EQ(identifier.getOem(), nullptr);
            continue;
        }
        identifier.init(factory, c.text);
        EXPECT_EQ(identifier.getCode(), c.code) << c.text;
        ASSERT_NE(identifier.getOem(), nullptr);
        identifier.reset();
        EXPECT_EQ(identifier.getCode(), 0u);
        EXPECT_EQ(identifier.getOem(), nullptr);
    }
}

}  // namespace
}  // namespace app
