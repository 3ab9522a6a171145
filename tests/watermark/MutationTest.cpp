#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/watermark/WatermarkFixtures.h"
#include "watermark/DetectorExports.h"
#include "watermark/H264MarkValidator.h"

// Damaged streams through the validator and the detector: bit flips, truncations, odd NAL unit
// types, lost and repeated bytes. A fixed seed and an iteration count bound the run
// (TORVO_MUTATION_ITERATIONS overrides the count); the sanitizer build turns any out-of-bounds
// access into a failure.
namespace watermark {
namespace {

int iterations() {
    const char* configured = std::getenv("TORVO_MUTATION_ITERATIONS");
    return configured != nullptr ? std::max(1, std::atoi(configured)) : 3000;
}

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& random,
                                 const std::vector<std::uint8_t>& other) {
    auto pick = [&](std::size_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    switch (pick(8)) {
        case 0: {  // bit flips
            const std::size_t flips = 1 + pick(8);
            for (std::size_t i = 0; i < flips && !bytes.empty(); ++i) {
                bytes[pick(bytes.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
            }
            break;
        }
        case 1:  // truncation
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 2: {  // an odd NAL unit type
            std::vector<std::size_t> headers;
            for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
                if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
                    headers.push_back(i + 3);
                }
            }
            if (!headers.empty()) {
                std::uint8_t& header = bytes[headers[pick(headers.size())]];
                header = static_cast<std::uint8_t>((header & 0xE0) | pick(32));
            }
            break;
        }
        case 3: {  // lost bytes
            const std::size_t at = pick(bytes.size());
            const std::size_t count = std::min(bytes.size() - at, 1 + pick(64));
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            break;
        }
        case 4: {  // repeated bytes
            const std::size_t at = pick(bytes.size());
            const std::size_t count = std::min(bytes.size() - at, 1 + pick(64));
            const std::vector<std::uint8_t> copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), copy.begin(), copy.end());
            break;
        }
        case 5: {  // a start code in the middle of a unit, with a random header
            const std::size_t at = pick(bytes.size() + 1);
            const std::uint8_t code[] = {0, 0, 0, 1, static_cast<std::uint8_t>(pick(256))};
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::begin(code), std::end(code));
            break;
        }
        case 6: {  // a run of zeros or ones
            const std::size_t at = pick(bytes.size());
            const std::size_t count = std::min(bytes.size() - at, 1 + pick(32));
            const std::uint8_t fill = pick(2) == 0 ? 0x00 : 0xFF;
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + count), fill);
            break;
        }
        default:  // another stream's unit behind this one
            bytes.insert(bytes.end(), other.begin(), other.end());
            break;
    }
    return bytes;
}

TEST(Mutation, DamagedStreamsLeaveTheValidatorAndTheDetectorSound) {
    std::vector<testing::Stream> streams;
    for (const char* name :
         {"wm-base1-m3", "wm-base4-m3", "wm-high-m3", "wm-high-b-m3", "wm-cabac-m3", "wm-mbaff-m3",
          "wm-pcm-m3", "wm-cif-qcif-m3", "wm-still-m3", "wm-base1-tamper"}) {
        streams.push_back(testing::loadStream(name));
        ASSERT_FALSE(streams.back().units.empty()) << name;
    }
    std::mt19937 random(20261214);
    ASSERT_NE(Init(), nullptr);
    ::testing::internal::CaptureStdout();  // the detector reports trouble on standard output
    auto validator = std::make_unique<H264MarkValidator>();
    const int count = iterations();
    for (int i = 0; i < count; ++i) {
        if (i % 50 == 0) {
            validator = std::make_unique<H264MarkValidator>();
            validator->setDecodeMode(2, 0);
        }
        const testing::Stream& stream = streams[random() % streams.size()];
        // Mostly the units in order, so that parameter sets precede the pictures.
        const std::size_t index =
            (random() % 4 == 0) ? random() % stream.units.size() : i % stream.units.size();
        const auto unit = stream.units[index];
        const testing::Stream& another = streams[random() % streams.size()];
        const auto otherUnit = another.units[random() % another.units.size()];
        const std::vector<std::uint8_t> damaged =
            mutate(std::vector<std::uint8_t>(unit.begin(), unit.end()), random,
                   std::vector<std::uint8_t>(otherUnit.begin(), otherUnit.end()));
        validator->scanAccessUnit(damaged);
        validator->settle();
        const int verdict = validator->validationResult();
        ASSERT_TRUE(verdict >= kValidationUnderWay && verdict <= kValidationUnmarked) << i;
        const int answer =
            WM_detect(damaged.data(), static_cast<unsigned>(damaged.size()), static_cast<int>(random() % 8));
        ASSERT_TRUE(answer >= 0 && answer <= 5) << i;
    }
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    PostProcessing();
}

}  // namespace
}  // namespace watermark
