// The multi-storage result set over groups of containers that strgtool record made, as local
// playback meets them: one member plays as its own result set does; sections (1, 2 | 3) and
// (1, 3 | 2) play in section order forwards and backwards, every item once, in the
// section the manifest gives it; stepping back from the first section ends with its trace, and
// selecting section 0 does nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "storage/StorageGroupFile.h"
#include "storage/playback/MultiResultSet.h"
#include "tests/storage/CoreSupport.h"
#include "tools/strgworkload/Manifest.h"

namespace storage::testing {
namespace {

using Walked = std::vector<std::pair<std::uint64_t, std::uint32_t>>;  // (ID, section) of each item

int runRecord(const std::string& arguments) {
    const std::string command = std::string(STRGTOOL_PROGRAM) + " record " + arguments + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every item (video, audio, text-in) from the open position to the end, or from the end back
// to the start (then reversed into forward order), with the section the set names for it.
// Audio and text-in lines between the last video of one section and the first of the next
// lie outside both sections' IDs in the recording table: the set must still place them.
Walked walk(ResultSet& set, Storage& storage, bool backward) {
    Walked walked;
    const bool opened = backward ? set.openAtEnd(storage, false) : set.open(storage, false);
    EXPECT_TRUE(opened);
    TimelineElement element;
    PagePosition position;
    if (!opened || !set.currentElement(element, position)) {
        return walked;
    }
    const auto note = [&] { walked.emplace_back(element.id(), set.currentSectionID()); };
    note();
    std::uint32_t stop = 0;
    const foundation::BitMask32 every(0xFFFFFFFF);
    while (backward ? set.previous(every, element, position, stop)
                    : set.next(every, element, position, stop)) {
        note();
    }
    if (backward) {
        std::reverse(walked.begin(), walked.end());
    }
    return walked;
}

class RecordedGroupPlaybackTest : public ::testing::Test {
protected:
    // Records the group and opens its members only to look.
    void record(int members, const std::string& arguments) {
        const std::string document = _dir.file("g.strgx");
        ASSERT_EQ(runRecord("--group " + std::to_string(members) + " " + document + " " + arguments +
                            " --page-size 65536 --cameras 2 --manifest " + _dir.file("g.manifest")),
                  0);
        std::ifstream in(_dir.file("g.manifest"));
        auto manifest = strgworkload::Manifest::read(in);
        ASSERT_TRUE(manifest.has_value());
        for (const auto& frame : manifest->frames) {
            _sectionOf[frame.id] = frame.section;
        }
        for (const auto& line : manifest->textIns) {
            _sectionOf[line.id] = line.section;
        }
        _file = std::make_unique<StorageGroupFile>();
        ASSERT_TRUE(_file->load(document));
        ASSERT_TRUE(_file->openStorages(true));
    }
    // The sections each member holds, in list order.
    std::vector<std::set<std::uint32_t>> layout() {
        std::vector<std::set<std::uint32_t>> sections;
        for (const auto& [index, entry] : _file->entries()) {
            sections.emplace_back();
            for (Storage* member : _file->group().storages()) {
                if (member->path().ends_with(entry.path)) {
                    std::vector<std::uint32_t> found;
                    foundation::Interval all(foundation::DateTime(2000, 1, 1, 0, 0, 0),
                                             foundation::DateTime(2100, 1, 1, 0, 0, 0));
                    member->findSections(foundation::BitMask32(0xFFFFFFFF), all, found);
                    sections.back().insert(found.begin(), found.end());
                }
            }
        }
        return sections;
    }
    // The walk is in section order, each element once, in the manifest's section; the
    // sections not overwritten are whole.
    void expectSectionOrder(const Walked& walked, const std::set<std::uint32_t>& whole) {
        std::set<std::uint64_t> seen;
        std::map<std::uint32_t, std::size_t> counts;
        for (std::size_t i = 0; i < walked.size(); ++i) {
            const auto [id, section] = walked[i];
            EXPECT_TRUE(seen.insert(id).second) << id << " twice";
            ASSERT_TRUE(_sectionOf.contains(id)) << id;
            EXPECT_EQ(section, _sectionOf[id]) << id;
            ++counts[section];
            if (i > 0) {
                const auto [lastId, lastSection] = walked[i - 1];
                EXPECT_TRUE(section > lastSection || (section == lastSection && id > lastId)) << id;
            }
        }
        for (const std::uint32_t section : whole) {
            const auto sent = std::count_if(_sectionOf.begin(), _sectionOf.end(),
                                            [section](const auto& entry) { return entry.second == section; });
            EXPECT_EQ(counts[section], static_cast<std::size_t>(sent)) << "section " << section;
        }
    }

    TempDir _dir;
    std::map<std::uint64_t, std::uint32_t> _sectionOf;
    std::unique_ptr<StorageGroupFile> _file;
};

TEST_F(RecordedGroupPlaybackTest, OneMemberPlaysAsItsOwnResultSet) {
    record(1, "--size 20000000 --frames 1200");
    std::unique_ptr<ResultSet> multi = _file->group().createResultSet();
    ASSERT_NE(dynamic_cast<MultiResultSet*>(multi.get()), nullptr);
    Storage& member = *_file->group().storages().front();
    ResultSet single(member);
    const auto ids = [](const Walked& walked) {
        std::vector<std::uint64_t> only;
        for (const auto& [id, section] : walked) {
            only.push_back(id);
        }
        return only;
    };
    for (const bool backward : {false, true}) {
        // The member's own pages name no section: the group's set asks its table.
        const Walked grouped = walk(*multi, _file->group(), backward);
        EXPECT_EQ(ids(grouped), ids(walk(single, member, backward)));
        expectSectionOrder(grouped, {1});
    }
}

TEST_F(RecordedGroupPlaybackTest, SectionsSplitAcrossMembersPlayInSectionOrder) {
    struct Case {
        const char* name;
        const char* arguments;  // of a two-member group
        std::vector<std::set<std::uint32_t>> layout;
        std::set<std::uint32_t> whole;  // sections nothing overwrote
    };
    const Case cases[] = {
        // The clock steps back while the first member records.
        {"(1, 2 | 3)", "--size 20000000 --frames 3000 --clock-step-back", {{1, 2}, {3}}, {1, 2, 3}},
        // The ring comes back to the first member, whose oldest pages make room.
        {"(1, 3 | 2)", "--size 20000000 --frames 5000", {{1, 3}, {2}}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _sectionOf.clear();
        _file.reset();
        record(2, c.arguments);
        ASSERT_EQ(layout(), c.layout);
        std::unique_ptr<ResultSet> set = _file->group().createResultSet();
        const Walked forward = walk(*set, _file->group(), false);
        expectSectionOrder(forward, c.whole);
        EXPECT_EQ(walk(*set, _file->group(), true), forward);
    }
}

TEST_F(RecordedGroupPlaybackTest, TheFirstSectionEndsABackwardStepAndSectionZeroSelectsNothing) {
    record(2, "--size 20000000 --frames 3000 --clock-step-back");
    ASSERT_EQ(layout(), (std::vector<std::set<std::uint32_t>>{{1, 2}, {3}}));
    std::unique_ptr<ResultSet> set = _file->group().createResultSet();
    ASSERT_TRUE(set->openAtEnd(_file->group(), false));
    EXPECT_EQ(set->currentSectionID(), 3u);
    set->changeStorageBySectionID(0);
    EXPECT_EQ(set->currentSectionID(), 3u);
    set->changeStorageBySectionID(2);
    EXPECT_EQ(set->currentSectionID(), 2u);

    ASSERT_TRUE(set->open(_file->group(), false));
    EXPECT_EQ(set->currentSectionID(), 1u);
    TraceLines traces;
    TimelineElement element;
    PagePosition position;
    std::uint32_t stop = 0;
    EXPECT_FALSE(set->previous(foundation::BitMask32(0xFFFFFFFF), element, position, stop));
    const auto lines = traces.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SECTION 1 is the FIRST"), lines.end());
}

}  // namespace
}  // namespace storage::testing
