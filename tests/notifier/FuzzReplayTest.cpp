// The datagram fuzz target replayed in the ordinary test run: its seed corpus, every finding
// saved from a campaign, and a fixed count of seeded mutations of the seeds. The target aborts
// on any broken property, and the sanitizer pass runs the same replay.
#include <gtest/gtest.h>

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

constexpr int kMutations = 20000;

std::vector<std::string> inputsIn(const std::filesystem::path& folder) {
    std::vector<std::string> inputs;
    if (!std::filesystem::is_directory(folder)) {
        return inputs;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return inputs;
}

void feed(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

const std::filesystem::path kFuzzDir = TORVO_FUZZ_DIR;

TEST(FuzzCallbackDatagram, ReplaysTheSeedCorpusAndFindings) {
    const std::vector<std::string> seeds = inputsIn(kFuzzDir / "corpus" / "fuzz_callback_datagram");
    ASSERT_GE(seeds.size(), 10u);
    for (const std::string& seed : seeds) {
        feed(seed);
    }
    for (const std::string& finding : inputsIn(kFuzzDir / "findings" / "fuzz_callback_datagram")) {
        feed(finding);
    }
}

TEST(FuzzCallbackDatagram, SurvivesSeededMutations) {
    const std::vector<std::string> seeds = inputsIn(kFuzzDir / "corpus" / "fuzz_callback_datagram");
    ASSERT_FALSE(seeds.empty());
    std::mt19937 random(20110116);
    // Bytes the format gives meaning to, so that mutations reach the parser's branches.
    const std::string special{',', ' ', '\t', '\x1f', '\0', '-', '+', '9', '0', '\xff', '\xc3'};
    for (int i = 0; i < kMutations; ++i) {
        std::string input = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
            switch (random() % 4) {
                case 0:
                    input.insert(at, 1, special[random() % special.size()]);
                    break;
                case 1:
                    if (at < input.size()) {
                        input[at] = static_cast<char>(random());
                    }
                    break;
                case 2:
                    if (at < input.size()) {
                        input.erase(at, 1 + random() % 4);
                    }
                    break;
                default:
                    input.insert(at, std::string(1 + random() % 12, static_cast<char>('0' + random() % 10)));
                    break;
            }
        }
        feed(input);
    }
}

}  // namespace
