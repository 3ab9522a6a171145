// The replay driver of a fuzz target in the ordinary test run: the target's seed corpus, every
// finding saved from its campaigns, and a fixed count of seeded mutations of the seeds. The
// target aborts on any broken property, and the sanitizer pass runs the same replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

struct Input {
    std::string name;
    std::string bytes;
};

// In name order, so that a failing replay names the same input on every machine.
std::vector<Input> inputsIn(const std::filesystem::path& folder) {
    std::vector<Input> inputs;
    if (!std::filesystem::is_directory(folder)) {
        return inputs;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
            std::ifstream in(entry.path(), std::ios::binary);
            inputs.push_back(
                {entry.path().filename().string(),
                 std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
        }
    }
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.name < b.name; });
    return inputs;
}

void feed(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// libFuzzer's cheapest mutations: flipped bits, replaced and inserted bytes, cut and repeated
// pieces, so that every replay reaches past the seeds without a fuzzing engine.
std::string mutate(std::string input, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 5) {
            case 0:
                if (!input.empty()) {
                    input[at] = static_cast<char>(input[at] ^ (1u << (random() % 8)));
                }
                break;
            case 1:
                if (!input.empty()) {
                    input[at] = static_cast<char>(random());
                }
                break;
            case 2:
                input.insert(at, 1, static_cast<char>(random()));
                break;
            case 3:
                if (input.size() > 1) {
                    input.erase(at, 1 + random() % std::min<std::size_t>(8, input.size() - at));
                }
                break;
            default:
                if (!input.empty()) {
                    const std::size_t length = 1 + random() % std::min<std::size_t>(16, input.size() - at);
                    input.insert(random() % (input.size() + 1), input.substr(at, length));
                }
                break;
        }
    }
    return input;
}

const std::filesystem::path kCorpus = TORVO_FUZZ_CORPUS;
const std::filesystem::path kFindings = TORVO_FUZZ_FINDINGS;

void replaySeedsAndFindings() {
    const std::vector<Input> seeds = inputsIn(kCorpus);
    ASSERT_FALSE(seeds.empty()) << "no seed corpus in " << kCorpus;
    for (const Input& seed : seeds) {
        SCOPED_TRACE(seed.name);
        feed(seed.bytes);
    }
    for (const Input& finding : inputsIn(kFindings)) {
        SCOPED_TRACE(finding.name);
        feed(finding.bytes);
    }
}

void replaySeededMutations() {
    const std::vector<Input> seeds = inputsIn(kCorpus);
    ASSERT_FALSE(seeds.empty());
    std::mt19937 random(0x70FF5EED);
    for (int i = 0; i < TORVO_FUZZ_REPLAY_COUNT; ++i) {
        feed(mutate(seeds[random() % seeds.size()].bytes, random));
    }
}

template <void (*Body)()>
class ReplayTest : public ::testing::Test {
public:
    void TestBody() override { Body(); }
};

// The suite takes the target's name, so that the replays of several targets stay apart in CTest.
const bool kRegistered = [] {
    ::testing::RegisterTest(TORVO_FUZZ_TARGET, "SeedCorpusAndSavedFindings", nullptr, nullptr, __FILE__,
                            __LINE__,
                            []() -> ::testing::Test* { return new ReplayTest<replaySeedsAndFindings>; });
    ::testing::RegisterTest(TORVO_FUZZ_TARGET, "SeededMutations", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new ReplayTest<replaySeededMutations>; });
    return true;
}();

}  // namespace
