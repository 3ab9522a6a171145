/*
 * Holds the control's dispatch table against a checked-in text table of its interface. readFace
 * turns each line of the text into a Row, with typeOf translating the type words, and the first
 * test looks every Row up by kind and dispid and compares name, parameters and result. Fixed
 * totals on both sides then catch members missing from either. The second test covers lookup by
 * name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/automation/DispatchTable.h"

namespace velmora {
namespace {

using dispatch::MemberKind;
using dispatch::ParamType;

// One line of the published interface tables, checked in as tests/control/automation/data/face.tsv.
struct Row {
    // Part of the key, since a dispid is unique only within its kind: 0x100 is the method Init and
    // also the event PlaybackConnected.
    MemberKind kind;
    std::int32_t dispid;
    std::string name;
    std::vector<ParamType> params;
    ParamType result;
};

ParamType typeOf(const std::string& text) {
    static const std::map<std::string, ParamType> kTypes = {
        {"none", ParamType::None},
        {"I2", ParamType::I2},
        {"I4", ParamType::I4},
        {"UI4", ParamType::UI4},
        {"R8", ParamType::R8},
        {"BOOL", ParamType::Bool},
        {"BSTR", ParamType::Str},
        {"DATE", ParamType::Date},
        {"VARIANT", ParamType::Variant},
        {"IDispatch*", ParamType::Dispatch},
        {"I2*", ParamType::I2Ref},
        {"BSTR*", ParamType::StrRef},
        {"VARIANT*", ParamType::VariantRef},
        {"IDispatch**", ParamType::DispatchRef},
    };
    const auto found = kTypes.find(text);
    if (found == kTypes.end()) {
        // Records the failure and carries on, so one run reports every unknown word; an ASSERT
        // would not compile in a function that returns a value.
        ADD_FAILURE() << "unknown type " << text;
        return ParamType::None;
    }
    return found->second;
}

std::vector<Row> readFace() {
    std::ifstream in(TORVO_FACE_TSV);
    EXPECT_TRUE(in) << TORVO_FACE_TSV;
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> cells;
        std::stringstream split(line);
        std::string cell;
        while (std::getline(split, cell, '\t')) {
            cells.push_back(cell);
        }
        // getline yields no cell after a trailing tab, so a short line is padded to keep the
        // indexes up to 4 valid.
        cells.resize(5);
        Row row;
        row.kind = cells[0] == "property" ? MemberKind::Property
                   : cells[0] == "method" ? MemberKind::Method
                                          : MemberKind::Event;
        // Base 0 lets the file write a dispid in decimal or as 0x hex.
        row.dispid = static_cast<std::int32_t>(std::stol(cells[1], nullptr, 0));
        row.name = cells[2];
        std::stringstream params(cells[3]);
        std::string param;
        while (std::getline(params, param, ',')) {
            // Takes the type after the colon of "name:type". With no colon, npos + 1 wraps to 0
            // and the whole text is the type. An empty cell never enters the loop.
            row.params.push_back(typeOf(param.substr(param.find(':') + 1)));
        }
        row.result = typeOf(cells[4]);
        rows.push_back(row);
    }
    return rows;
}

TEST(FaceConformance, EveryMemberMatchesThePublishedTables) {
    const std::vector<Row> rows = readFace();
    std::map<MemberKind, std::size_t> counts;
    for (const Row& row : rows) {
        ++counts[row.kind];
        const dispatch::Member* member = dispatch::find(row.kind, row.dispid);
        ASSERT_NE(member, nullptr) << row.name;
        EXPECT_EQ(member->name, row.name);
        EXPECT_EQ(member->kind, row.kind) << row.name;
        // Must stop the test on a mismatch, as the loop below indexes the member's parameters by
        // the row's count.
        ASSERT_EQ(member->paramCount, row.params.size()) << row.name;
        for (std::size_t i = 0; i < row.params.size(); ++i) {
            EXPECT_EQ(member->params[i], row.params[i]) << row.name << " parameter " << i;
        }
        EXPECT_EQ(member->result, row.result) << row.name;
    }
    // A kind with no rows counts as 0 here, so an empty or unreadable file fails too.
    EXPECT_EQ(counts[MemberKind::Property], 21u);
    EXPECT_EQ(counts[MemberKind::Method], 70u);
    EXPECT_EQ(counts[MemberKind::Event], 44u);
    // And the table holds nothing the published face lacks.
    EXPECT_EQ(dispatch::properties().size(), 21u);
    EXPECT_EQ(dispatch::methods().size(), 70u);
    EXPECT_EQ(dispatch::events().size(), 44u);
}

TEST(FaceConformance, NamesAreLookedUpAsTheDispatchTableSpellsThem) {
    // Case is ignored, but one different letter, as in "DataFormat", finds nothing.
    EXPECT_EQ(dispatch::idOfName("datefORMAT"), std::optional<std::int32_t>(2));
    EXPECT_FALSE(dispatch::idOfName("DataFormat").has_value());
    EXPECT_EQ(dispatch::idOfName("init"), std::optional<std::int32_t>(0x100));
    EXPECT_EQ(dispatch::idOfName("SetupImport"), std::optional<std::int32_t>(0x306));
    // Events belong to the host's sink, not to the control's names.
    EXPECT_FALSE(dispatch::idOfName("CameraClicked").has_value());
    EXPECT_EQ(dispatch::find(MemberKind::Property, 15), nullptr);
    // As a method, 0x306 is SetupImport; the kind decides which of the two is found.
    EXPECT_EQ(dispatch::find(MemberKind::Event, 0x306)->name, "PlaybackStorageChanged");
    EXPECT_EQ(dispatch::find(MemberKind::Method, 0x100)->name, "Init");
    EXPECT_EQ(dispatch::find(MemberKind::Event, 0x100)->name, "PlaybackConnected");
}

}  // namespace
}  // namespace velmora
