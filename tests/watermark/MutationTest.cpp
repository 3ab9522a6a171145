/*
 * Runs damaged H.264 bytes through the validator, the detector and the slice parser, and holds
 * each shortcut in the parser or the rules against the longer way round. mutate() damages whole
 * units for the first test and, through judgeCopy(), for the last. The three tests between them
 * work on single slices: forEachSlice() hands each slice over, and the same bytes then go down two
 * routes whose logs or verdict texts must agree. The last test compares with stored lines instead
 * of a second route. Damage is drawn from seeded generators, so the number and order of the draws
 * are part of what is reproduced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "tests/watermark/WatermarkFixtures.h"
#include "watermark/CavlcTables.h"
#include "watermark/DetectorExports.h"
#include "watermark/H264MarkValidator.h"
#include "watermark/HeaderParser.h"
#include "watermark/MarkRules.h"
#include "watermark/NalUnits.h"
#include "watermark/ParameterSetStore.h"
#include "watermark/RbspReader.h"
#include "watermark/SliceDataParser.h"

// Damaged streams through the validator and the detector: bit flips, truncations, odd NAL unit
// types, lost and repeated bytes. A fixed seed and an iteration count bound the run
// (TORVO_MUTATION_ITERATIONS overrides the count); the sanitizer build turns any out-of-bounds
// access into a failure. The slice parser's cached fast path is also held against its plain
// path on whole and damaged slices.
namespace watermark {
namespace {

// Text that is not a number gives 0 from atoi, which is raised to 1, so the loops never run empty.
// The slice tests divide the count by 1000 to get their damaged copies per slice, 3 by default.
int iterations() {
    const char* configured = std::getenv("TORVO_MUTATION_ITERATIONS");
    return configured != nullptr ? std::max(1, std::atoi(configured)) : 3000;
}

// Applies one of eight kinds of damage to its own copy of the bytes. judgeCopy() feeds the result
// to a validator whose verdicts are held against a stored file, so a new case, another bound or a
// reordered draw changes the damaged copies and means storing the verdicts anew.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& random,
                                 const std::vector<std::uint8_t>& other) {
    // Draws from 0 to bound - 1. A bound of 0 gives 0 without a draw, since bound - 1 would wrap
    // round to the largest size_t. That lets the cases below work on empty input, where position
    // and count both come out as 0.
    auto pick = [&](std::size_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    // The draw is 0 to 7: seven numbered cases and the default, each equally likely.
    switch (pick(8)) {
        case 0: {  // bit flips
            const std::size_t flips = 1 + pick(8);
            for (std::size_t i = 0; i < flips && !bytes.empty(); ++i) {
                // The right side of ^= is evaluated first, so the bit is drawn before the byte.
                // Two flips may hit the same bit and cancel out.
                bytes[pick(bytes.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
            }
            break;
        }
        case 1:  // truncation
            // The new length runs from 0 to the full size, so a unit may end up empty or stay
            // whole.
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 2: {  // an odd NAL unit type
            std::vector<std::size_t> headers;
            // The bound i + 3 < size makes sure that a header byte follows the start code. A
            // four-byte start code is found by its last three bytes.
            for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
                if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
                    headers.push_back(i + 3);
                }
            }
            if (!headers.empty()) {
                std::uint8_t& header = bytes[headers[pick(headers.size())]];
                // The upper three bits stay and the lower five, the NAL unit type, become 0 to 31:
                // header 0x67 with a draw of 1 gives 0x60 | 1 = 0x61.
                header = static_cast<std::uint8_t>((header & 0xE0) | pick(32));
            }
            break;
        }
        case 3: {  // lost bytes
            const std::size_t at = pick(bytes.size());
            // Up to 64 bytes, cut at the end of the unit: with 100 bytes and at = 90, no more than
            // 10 are taken out.
            const std::size_t count = std::min(bytes.size() - at, 1 + pick(64));
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            break;
        }
        case 4: {  // repeated bytes
            const std::size_t at = pick(bytes.size());
            const std::size_t count = std::min(bytes.size() - at, 1 + pick(64));
            // The bytes are copied out first because a vector must not be given iterators into
            // itself as the range to insert.
            const std::vector<std::uint8_t> copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), copy.begin(), copy.end());
            break;
        }
        case 5: {  // a start code in the middle of a unit, with a random header
            const std::size_t at = pick(bytes.size() + 1);
            // The fifth byte is the header and takes any value, so its reference bits and its top
            // bit are random as well as its type.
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
            // The whole of other goes behind the bytes; with Annex B units this makes one access
            // unit hold the content of two.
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
    // The WM_detect() calls below all lie between this Init() and the PostProcessing() at the end.
    ASSERT_NE(Init(), nullptr);
    ::testing::internal::CaptureStdout();  // the detector reports trouble on standard output
    auto validator = std::make_unique<H264MarkValidator>();
    const int count = iterations();
    for (int i = 0; i < count; ++i) {
        // State left by damaged units is carried through 50 rounds, so later units meet a
        // validator that has already seen damage. Then a new one starts from nothing. Round 0 also
        // replaces the validator made above the loop, which has no decode mode set.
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
        // Truncation can leave the vector empty, so the validator and the detector also get
        // zero-length input, for which data() may be null.
        validator->scanAccessUnit(damaged);
        validator->settle();
        const int verdict = validator->validationResult();
        // Random damage has no expected verdict, so just the range is checked, here and for the
        // detector's answer. The round number in the message leads back to the input, as the seed
        // is fixed.
        ASSERT_TRUE(verdict >= kValidationUnderWay && verdict <= kValidationUnmarked) << i;
        const int answer =
            WM_detect(damaged.data(), static_cast<unsigned>(damaged.size()), static_cast<int>(random() % 8));
        ASSERT_TRUE(answer >= 0 && answer <= 5) << i;
    }
    // Flushed while the capture is still in force, so that buffered text lands in the capture. The
    // captured text is then dropped.
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    PostProcessing();
}

// The calls of RbspReader, one bit at a time and without a cache, so that the slice parser
// takes its plain path (coeff_token, levels, total_zeros and runs one code at a time). Past the
// end it answers what RbspReader answers: the buffer's bits up to 64 bits beyond the last byte
// of data, and zeros.
class PlainReader {
public:
    // The limit is the size rounded up to whole bytes plus 64 bits: 13 bits take 2 bytes, so the
    // limit is 16 + 64 = 80. The buffer must therefore be readable for 8 bytes beyond its last
    // data byte, which the padding from forEachSlice() has to cover.
    PlainReader(const std::uint8_t* data, std::size_t sizeInBits)
        : _data(data), _size(sizeInBits), _limit(((sizeInBits + 7) / 8) * 8 + 64) {}

    std::size_t position() const { return _index; }
    // Reading exactly up to the end is no failure; one bit further is.
    bool failed() const { return _index > _size; }
    // There is no separate flag. The limit lies at least 64 bits past the size and no read moves
    // the position back below where it started, so once failed() is true it stays true.
    void fail() { _index = _limit; }
    // The size counts the data bits before the stop bit, so a plain comparison is enough and no
    // search for the stop bit is needed.
    bool moreRbspData() const { return _index < _size; }
    // Takes the highest bit of a byte first: from 10110000, three bits give 101, which is 5. With
    // n = 0 it returns 0 and does not move.
    std::uint32_t readBits(int n) {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            const std::size_t at = _index + static_cast<std::size_t>(i);
            // Bit 10 lies in byte 1 and is shifted down by 7 - 2 = 5. From the limit on, the
            // buffer is not touched and zeros are returned.
            const std::uint32_t bit = at < _limit ? (_data[at / 8] >> (7 - at % 8)) & 1u : 0u;
            value = value << 1 | bit;
        }
        skipBits(n);
        return value;
    }
    bool readFlag() { return readBits(1) != 0; }
    // Exp-Golomb code: z zeros, a one, then z more bits, with the value 2^z - 1 plus those bits.
    // For 00101, z is 2 and the last bits are 01, giving 3 + 1 = 4. The failure at 32 zeros keeps
    // the shift within 31 and also ends the loop on the endless zeros past the limit.
    std::uint32_t readUe() {
        int zeros = 0;
        while (readBits(1) == 0) {
            if (++zeros == 32) {
                fail();
                return 0;
            }
        }
        return ((std::uint32_t{1} << zeros) - 1) + readBits(zeros);
    }
    // Maps 1, 2, 3, 4 to 1, -1, 2, -2. The largest k that readUe() returns is 2^32 - 2, whose half
    // still fits a signed 32-bit value.
    std::int32_t readSe() {
        const std::uint32_t k = readUe();
        return (k & 1) != 0 ? static_cast<std::int32_t>((k >> 1) + 1) : -static_cast<std::int32_t>(k >> 1);
    }
    // Stopping at the limit keeps the position from running on without bound in data that is long
    // used up.
    void skipBits(int n) { _index = std::min(_index + static_cast<std::size_t>(n), _limit); }
    // Looks at 16 bits, lets the table find the code at their front, then goes back and steps over
    // the code's own length. The second parameter has no name because this reader makes no use of
    // it; it is there to match the call the parser makes.
    std::uint8_t readCode(const VlcTable& table, CodeKind) {
        const std::size_t start = _index;
        const VlcTable::Decoded decoded = table.decode(readBits(16));
        // The saved position is restored instead of taking 16 away, because close to the limit
        // readBits() may have moved by fewer than 16 bits.
        _index = start;
        // A length of 0 is taken as no match in the table. Skipping 0 bits instead would leave the
        // reader on the same code.
        if (decoded.length == 0) {
            fail();
            return 0;
        }
        skipBits(decoded.length);
        return decoded.symbol;
    }
    // Counts the zeros before a one and consumes that one too. With maxPrefix = 15, fifteen zeros
    // and a one return 15, while a sixteenth zero ends the loop without another read and fails.
    std::uint32_t readLevelPrefix(std::uint32_t maxPrefix) {
        std::uint32_t zeros = 0;
        while (zeros <= maxPrefix && readBits(1) == 0) {
            ++zeros;
        }
        if (zeros > maxPrefix) {
            fail();
            return 0;
        }
        return zeros;
    }
    // At bit 13 it skips 3 bits. At bit 16 the outer % 8 turns the 8 into 0, so an aligned reader
    // stays put.
    void alignToByte() { skipBits(static_cast<int>((8 - _index % 8) % 8)); }

private:
    // Borrowed, not owned: the vector passed to parseWith() has to outlive the reader.
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _limit;
    // The next bit to read, never above _limit.
    std::size_t _index = 0;
};

// One event of a slice's parse with its fields, kept as numbers: the parses of every slice and
// its damaged copies are compared event by event, and only a difference is put into words.
struct ParseEvent {
    enum Kind { kMacroblock, kSkip, kUncoded, kBlock, kStatus };
    Kind kind;
    // Seven slots are enough for the widest event, a residual block. Kinds with fewer values leave
    // the rest at 0, so the equality over the whole array holds for them as well.
    std::array<long long, 7> fields{};
    bool operator==(const ParseEvent&) const = default;
};

// The slots are read in the order in which EventLog and parseWith() fill them, so a change on one
// side has to be made on the other.
std::string describe(const ParseEvent& e) {
    const auto f = [&](std::size_t i) { return std::to_string(e.fields[i]); };
    switch (e.kind) {
        case ParseEvent::kMacroblock:
            return "mb " + f(0) + " kind " + f(1) + " type " + f(2) + " cbp " + f(3) + "/" + f(4) + " t8 " +
                   f(5);
        case ParseEvent::kSkip:
            return "skip " + f(0);
        case ParseEvent::kUncoded:
            return "uncoded " + f(0);
        case ParseEvent::kBlock:
            return "block " + f(0) + " n " + f(1) + " tc " + f(2) + " t1 " + f(3) + " tz " + f(4) + " sign " +
                   f(5) + " at " + f(6);
        case ParseEvent::kStatus:
            return "status " + f(0) + " reached " + f(1);
    }
    return "?";
}

// Listener that records what the parser reports. Like EveryBlock it has no needsResidualBlocks(),
// so no block is left out of the log.
struct EventLog {
    std::vector<ParseEvent> events;
    void onMacroblock(const MacroblockEvent& e) {
        events.push_back({ParseEvent::kMacroblock,
                          {e.address, static_cast<int>(e.kind), e.codedMbType, e.lumaPattern, e.chromaPattern,
                           e.transform8x8}});
    }
    // The two coordinates are dropped; the address alone identifies the skipped macroblock in the
    // log.
    void onSkip(std::uint32_t address, std::uint32_t, std::uint32_t) {
        events.push_back({ParseEvent::kSkip, {address}});
    }
    void onUncodedQuadrant(int quadrant) { events.push_back({ParseEvent::kUncoded, {quadrant}}); }
    void onResidualBlock(const ResidualBlockEvent& b) {
        events.push_back({ParseEvent::kBlock,
                          {static_cast<int>(b.category), b.n, b.totalCoeff, b.trailingOnes, b.totalZeros,
                           b.firstSignFlag, static_cast<long long>(b.firstSignBit)}});
    }
    // A stop would cut the log short and hide differences further on in the slice.
    bool stopRequested() const { return false; }
};

// The parse of one slice's data, from the bytes of its RBSP (padded) and its length in bits.
template <class Reader>
std::vector<ParseEvent> parseWith(SliceDataParser<Reader>& parser, const std::vector<std::uint8_t>& rbsp,
                                  std::size_t bits, const SliceHeader& header) {
    Reader reader(rbsp.data(), bits);
    // The header has been parsed already, and dataOffset counts in bits from the start of the
    // RBSP, so the reader begins where the macroblock data does.
    reader.skipBits(static_cast<int>(header.dataOffset));
    EventLog log;
    const SliceDataResult result = parser.parse(reader, header, log);
    // The closing event makes two parses differ when they report the same blocks but end with
    // another status or macroblock count.
    log.events.push_back({ParseEvent::kStatus, {static_cast<int>(result.status), result.macroblocks}});
    return log.events;
}

// "" when both logs are equal, else their first difference.
std::string firstDifference(const std::vector<ParseEvent>& cached, const std::vector<ParseEvent>& plain) {
    // Runs to the length of the longer log. If one has 5 events and the other the same 5 and a
    // sixth, event 5 is reported with "(none)" on the shorter side.
    for (std::size_t i = 0; i < std::max(cached.size(), plain.size()); ++i) {
        if (i < cached.size() && i < plain.size() && cached[i] == plain[i]) {
            continue;
        }
        const std::string left = i < cached.size() ? describe(cached[i]) : "(none)";
        const std::string right = i < plain.size() ? describe(plain[i]) : "(none)";
        return "event " + std::to_string(i) + ": cached \"" + left + "\", plain \"" + right + "\"";
    }
    return "";
}

// Calls visit(nal, header, rbsp, unit index) for each slice the parser supports in the first 60
// access units of a stream (its first key picture and the P pictures after it), the RBSP padded
// as the cached reader wants it.
template <class Visit>
void forEachSlice(const char* name, Visit visit) {
    const testing::Stream stream = testing::loadStream(name);
    // A fatal assertion can be used because the function returns void. It leaves this function
    // alone, and the calling test goes on with its next stream.
    ASSERT_FALSE(stream.units.empty()) << name;
    NalUnitSplitter splitter;
    ParameterSetStore sets;
    for (std::size_t index = 0; index < std::min<std::size_t>(stream.units.size(), 60); ++index) {
        splitter.split(stream.units[index], [&](const NalUnit& nal) {
            // The sets are kept across units, so a slice can refer to one that came several units
            // earlier. They must be stored in stream order, before the slice headers that need
            // them are parsed.
            if (nal.header.type == kNalSequenceParameterSet) {
                sets.storeSequenceSet(nal);
            } else if (nal.header.type == kNalPictureParameterSet) {
                sets.storePictureSet(nal);
            }
            if (nal.header.type != kNalSlice && nal.header.type != kNalIdrSlice) {
                return;
            }
            RbspReader headerReader(nal.rbsp.data(), nal.rbspBits);
            SliceHeader header;
            // supports() is asked after the header has parsed, as it judges the filled-in header.
            // Slices that fail a condition are passed over without an error; the count or coverage
            // checks at the end of the tests notice if too few remain.
            if (!parseSliceHeader(headerReader, nal.header, sets, header) ||
                !SliceDataParser<RbspReader>::supports(header) || nal.rbspLength < 2) {
                return;
            }
            // header and bytes live just for this callback, so visit must not keep references to
            // them.
            std::vector<std::uint8_t> bytes(nal.rbsp.begin(), nal.rbsp.begin() + nal.rbspLength);
            bytes.resize(bytes.size() + RbspReader::kPadding, 0);
            visit(nal, header, bytes, index);
        });
    }
}

TEST(Mutation, TheCachedReaderReportsWhatAPlainReaderReads) {
    std::mt19937 random(20261215);
    const int damagedPerSlice = std::max(1, iterations() / 1000);
    int slices = 0;
    for (const char* name : {"wm-base1-m3", "wm-base4-m3", "wm-high-m3", "wm-pcm-m3", "wm-cif-qcif-m3",
                             "wm-still-m3", "wm-base1-tamper"}) {
        // One parser of each kind is kept for all slices of a stream. Both meet the same slices
        // and damage in the same order, so state carried over in one but not in the other shows up
        // as a difference.
        SliceDataParser<RbspReader> cached;
        SliceDataParser<PlainReader> plain;
        forEachSlice(name, [&](const NalUnit& nal, const SliceHeader& header,
                               const std::vector<std::uint8_t>& bytes, std::size_t) {
            ++slices;
            // A failed assertion inside the lambda ends the visit to this slice, while
            // forEachSlice() goes on to the next one.
            ASSERT_EQ(firstDifference(parseWith(cached, bytes, nal.rbspBits, header),
                                      parseWith(plain, bytes, nal.rbspBits, header)),
                      "")
                << name;
            // Damaged data: flipped bits before the byte of the stop bit, or the slice cut short
            // with a new stop bit.
            const std::size_t dataByte = header.dataOffset / 8;
            // The condition also keeps the two modulo operations below from dividing by zero when
            // the slice data begins in the last byte.
            for (int i = 0; i < damagedPerSlice && dataByte + 1 < nal.rbspLength; ++i) {
                std::vector<std::uint8_t> damaged = bytes;
                std::size_t bits = nal.rbspBits;
                // With rbspLength = 50 and dataByte = 4 this gives 5 + (0 to 44), so the cut falls
                // between bytes 5 and 49, behind the byte where the slice data begins.
                const std::size_t at = dataByte + 1 + random() % (nal.rbspLength - dataByte - 1);
                if (random() % 2 == 0) {
                    for (int flip = 0; flip < 3; ++flip) {
                        // For the same numbers the flips reach bytes 4 to 48 and spare byte 49,
                        // which holds the stop bit, so rbspBits remains right. % binds tighter
                        // than <<, so the shift is 0 to 7.
                        damaged[dataByte + random() % (nal.rbspLength - 1 - dataByte)] ^=
                            static_cast<std::uint8_t>(1u << random() % 8);
                    }
                } else {
                    // Clears the tail and the padding together, so nothing of the old data can be
                    // read behind the new end.
                    std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(at), damaged.end(), 0);
                    damaged[at] = 0x80;
                    // The stop bit itself is not counted: with at = 40 the data is 320 bits long
                    // and the stop bit is bit 320.
                    bits = at * 8;
                }
                ASSERT_EQ(firstDifference(parseWith(cached, damaged, bits, header),
                                          parseWith(plain, damaged, bits, header)),
                          "")
                    << name << " damaged at byte " << at;
            }
        });
    }
    // Guards against a run that passes because hardly any slice was found or supported.
    EXPECT_GT(slices, 80);
}

// MarkRules behind a listener that takes every block: the parser cannot leave any out.
struct EveryBlock {
    // A reference: the rules belong to the test and keep their state from one slice to the next,
    // while a listener is made anew for each judgement.
    MarkRules& rules;
    void onMacroblock(const MacroblockEvent& event) { rules.onMacroblock(event); }
    void onSkip(std::uint32_t address, std::uint32_t x, std::uint32_t y) { rules.onSkip(address, x, y); }
    void onUncodedQuadrant(int quadrant) { rules.onUncodedQuadrant(quadrant); }
    void onResidualBlock(const ResidualBlockEvent& block) { rules.onResidualBlock(block); }
    bool stopRequested() const { return rules.stopRequested(); }
};

// MarkRules behind a listener that counts the macroblocks whose blocks it was spared.
struct CountingSpared {
    MarkRules& rules;
    int spared = 0;
    void onMacroblock(const MacroblockEvent& event) { rules.onMacroblock(event); }
    void onSkip(std::uint32_t address, std::uint32_t x, std::uint32_t y) { rules.onSkip(address, x, y); }
    void onUncodedQuadrant(int quadrant) { rules.onUncodedQuadrant(quadrant); }
    void onResidualBlock(const ResidualBlockEvent& block) { rules.onResidualBlock(block); }
    bool stopRequested() const { return rules.stopRequested(); }
    // This member is what sets the listener apart from EveryBlock. It passes the rules' answer on
    // unchanged and counts each "no", so the counting cannot alter the judgement.
    bool needsResidualBlocks() {
        const bool needed = rules.needsResidualBlocks();
        spared += needed ? 0 : 1;
        return needed;
    }
};

// MarkRules behind a listener that reads every slice to its end.
struct NeverStops {
    MarkRules& rules;
    void onMacroblock(const MacroblockEvent& event) { rules.onMacroblock(event); }
    void onSkip(std::uint32_t address, std::uint32_t x, std::uint32_t y) { rules.onSkip(address, x, y); }
    void onUncodedQuadrant(int quadrant) { rules.onUncodedQuadrant(quadrant); }
    void onResidualBlock(const ResidualBlockEvent& block) { rules.onResidualBlock(block); }
    bool stopRequested() const { return false; }
    // Passed on as it is, so that stopping early remains the one difference from using MarkRules
    // directly as the listener.
    bool needsResidualBlocks() const { return rules.needsResidualBlocks(); }
};

// The verdict, the map and the parse's end of one slice judged as a picture of its own.
template <class Listener>
std::string judge(SliceDataParser<RbspReader>& parser, const std::vector<std::uint8_t>& rbsp,
                  std::size_t bits, const SliceHeader& header, MarkRules& rules, Listener& listener) {
    // The picture is begun before the slice, and its size comes from the slice's own sequence
    // parameter set. This happens for every slice, even one that is not the first of its picture
    // in the stream.
    rules.beginPicture(header.kind, 3, header.sps->widthInMbs, header.sps->frameHeightInMbs(),
                       header.sps->heightInMapUnits);
    rules.beginSlice(header.kind, 3);
    RbspReader reader(rbsp.data(), bits);
    reader.skipBits(static_cast<int>(header.dataOffset));
    const SliceDataResult result = parser.parse(reader, header, listener);
    // Called before result() and map() are read, as the slice is the last one of this made-up
    // picture.
    rules.settle();
    // The layout matters: one test cuts this text at " verdict " and looks for the status number
    // at its start.
    std::string text = "status " + std::to_string(static_cast<int>(result.status)) + " reached " +
                       std::to_string(result.macroblocks) + " verdict " + std::to_string(rules.result()) +
                       " map ";
    for (const std::uint8_t pending : rules.map()) {
        text += std::to_string(pending) + ",";
    }
    return text;
}

// Whether compare holds for copies of a slice's RBSP with three bits of its slice data flipped
// at random.
template <class Compare>
bool holdsWhenDamaged(const std::vector<std::uint8_t>& bytes, const NalUnit& nal, const SliceHeader& header,
                      int copies, std::mt19937& random, Compare& compare) {
    // Flips fall between the byte where the slice data begins and the byte before the last, as in
    // the reader test. The length stays the same, so the original bit count is passed on.
    const std::size_t dataByte = header.dataOffset / 8;
    for (int i = 0; i < copies && dataByte + 1 < nal.rbspLength; ++i) {
        std::vector<std::uint8_t> damaged = bytes;
        for (int flip = 0; flip < 3; ++flip) {
            damaged[dataByte + random() % (nal.rbspLength - 1 - dataByte)] ^=
                static_cast<std::uint8_t>(1u << random() % 8);
        }
        // Gives up at the first copy that differs, which leaves the following draws of the shared
        // generator undone.
        if (!compare(damaged, nal.rbspBits)) {
            return false;
        }
    }
    return true;
}

TEST(Mutation, MarkRulesJudgeAlikeWhetherOrNotSettledMacroblocksReportTheirBlocks) {
    std::mt19937 random(20261216);
    const int damagedPerSlice = std::max(1, iterations() / 1000);
    int spared = 0;
    int mismatches = 0;
    for (const char* name : {"wm-base1-m3", "wm-base4-m3", "wm-high-m3", "wm-pcm-m3", "wm-base1-tamper"}) {
        // Each route has its own parser and its own rules, kept for the whole stream. A damaged
        // slice therefore leaves its traces in both before the next slice is judged.
        SliceDataParser<RbspReader> sparing;
        SliceDataParser<RbspReader> reporting;
        MarkRules sparingRules;
        MarkRules reportingRules;
        forEachSlice(name, [&](const NalUnit& nal, const SliceHeader& header,
                               const std::vector<std::uint8_t>& bytes, std::size_t index) {
            const auto compare = [&](const std::vector<std::uint8_t>& rbsp, std::size_t bits) {
                CountingSpared counting{sparingRules};
                EveryBlock every{reportingRules};
                const std::string sparedText = judge(sparing, rbsp, bits, header, sparingRules, counting);
                const std::string reportedText = judge(reporting, rbsp, bits, header, reportingRules, every);
                spared += counting.spared;
                mismatches += reportingRules.result() == kValidationMismatch ? 1 : 0;
                // The full texts are compared, with status and macroblock count, because both
                // listeners pass on the rules' wish to stop and must end at the same place.
                return sparedText == reportedText;
            };
            ASSERT_TRUE(compare(bytes, nal.rbspBits)) << name << " unit " << index;
            ASSERT_TRUE(holdsWhenDamaged(bytes, nal, header, damagedPerSlice, random, compare))
                << name << " unit " << index << " damaged";
        });
    }
    // Both kinds of macroblock were there: spared ones, and ones whose blocks decided a mismatch.
    EXPECT_GT(spared, 1000);
    EXPECT_GT(mismatches, 0);
}

// A slice the rules let the parser leave early is judged as one read to its end, intact or
// damaged: the same verdict and the same map.
TEST(Mutation, MarkRulesJudgeAlikeWhetherOrNotTheSliceIsReadToItsEnd) {
    std::mt19937 random(20261217);
    const int damagedPerSlice = std::max(1, iterations() / 1000);
    int stopped = 0;
    // Drops the status and the macroblock count, which may differ when one side stops early:
    // "status 1 reached 40 verdict 2 map 0,0," becomes " verdict 2 map 0,0,".
    const auto judgement = [](const std::string& text) { return text.substr(text.find(" verdict ")); };
    for (const char* name : {"wm-base1-m3", "wm-base4-m3", "wm-high-m3", "wm-pcm-m3", "wm-base1-tamper"}) {
        SliceDataParser<RbspReader> stopping;
        SliceDataParser<RbspReader> reading;
        MarkRules stoppingRules;
        MarkRules readingRules;
        forEachSlice(name, [&](const NalUnit& nal, const SliceHeader& header,
                               const std::vector<std::uint8_t>& bytes, std::size_t index) {
            const auto compare = [&](const std::vector<std::uint8_t>& rbsp, std::size_t bits) {
                NeverStops toTheEnd{readingRules};
                // The rules are passed twice, once to be judged and once as the listener itself,
                // so their own stopRequested() reaches the parser.
                const std::string early = judge(stopping, rbsp, bits, header, stoppingRules, stoppingRules);
                const std::string whole = judge(reading, rbsp, bits, header, readingRules, toTheEnd);
                stopped +=
                    early.starts_with("status " + std::to_string(static_cast<int>(SliceDataStatus::Stopped)))
                        ? 1
                        : 0;
                return judgement(early) == judgement(whole);
            };
            ASSERT_TRUE(compare(bytes, nal.rbspBits)) << name << " unit " << index;
            ASSERT_TRUE(holdsWhenDamaged(bytes, nal, header, damagedPerSlice, random, compare))
                << name << " unit " << index << " damaged";
        });
    }
    // Without enough early stops both sides would read to the end and the comparison would prove
    // nothing.
    EXPECT_GT(stopped, 20);
}

// Every fixture stream of the mark tests, intact and in damaged copies, through a fresh
// validator: each access unit's verdict and the map after it, held against the ones stored in
// verdicts.txt by the validator they were taken from. A faster validator must judge alike.
// TORVO_STORE_VERDICTS=<file> writes the file anew instead (from a build whose verdicts are
// trusted).
constexpr const char* kVerdictStreams[] = {"wm-cif-qcif",
                                           "wm-base1",
                                           "wm-base4",
                                           "wm-ref3",
                                           "wm-nodeblock",
                                           "wm-high",
                                           "wm-high-b",
                                           "wm-cabac",
                                           "wm-mbaff",
                                           "wm-still",
                                           "wm-base1-m3",
                                           "wm-base4-m3",
                                           "wm-ref3-m3",
                                           "wm-high-m3",
                                           "wm-high-b-m3",
                                           "wm-nodeblock-m3",
                                           "wm-nodeblock-tamper",
                                           "wm-base1-tamper",
                                           "wm-base4-tamper",
                                           "wm-base1-partial",
                                           "wm-base4-drop",
                                           "wm-base4-switch",
                                           "wm-base1-stop",
                                           "wm-cabac-m3",
                                           "wm-mbaff-m3",
                                           "wm-still-m3",
                                           "wm-cif-qcif-m3",
                                           "wm-pcm-m3",
                                           "wm-base1-p77",
                                           "wm-base1-st2",
                                           "wm-base1-nosps"};
// With the intact stream this makes 9 lines for each of the 31 streams, 279 in all. Lines are
// matched by position, so changing this number or the list above calls for a new verdicts file.
constexpr int kDamagedCopies = 8;

// 64-bit FNV-1a: xor first, then multiply, wrapping modulo 2^64. The running hash is a parameter,
// so hashing pieces one after another equals hashing them joined, and an empty span leaves the
// hash as it was.
std::uint64_t fnv1a(std::uint64_t hash, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001B3ull;
    }
    return hash;
}
constexpr std::uint64_t kFnvStart = 0xCBF29CE484222325ull;

std::string hex(std::uint64_t value) {
    // Sixteen digits and the terminating zero. Leading zeros are kept, so 255 becomes
    // 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// "<stream> <copy> <the stream's digest> <verdicts, a digit a unit> <the maps' digest>"; copy 0
// is the stream intact, copy c > 0 a quarter of its units damaged by mutate() from seed c.
std::string judgeCopy(const char* name, const testing::Stream& stream, int copy) {
    std::vector<std::vector<std::uint8_t>> units;
    // Each copy has its own seed, 20261219 for copy 1, so its damage does not depend on which
    // other streams or copies were judged before it.
    std::mt19937 random(static_cast<std::uint32_t>(20261218 + copy));
    for (std::size_t i = 0; i < stream.units.size(); ++i) {
        std::vector<std::uint8_t> unit(stream.units[i].begin(), stream.units[i].end());
        if (copy > 0 && random() % 4 == 0) {
            // The unit that may be appended is the next one of the same stream. The modulo gives
            // the last unit the first as its neighbour.
            const auto other = stream.units[(i + 1) % stream.units.size()];
            unit = mutate(std::move(unit), random, std::vector<std::uint8_t>(other.begin(), other.end()));
        }
        units.push_back(std::move(unit));
    }
    H264MarkValidator validator;
    validator.setDecodeMode(2, 0);
    std::string verdicts;
    std::uint64_t maps = kFnvStart;
    for (const auto& unit : units) {
        validator.scanAccessUnit(unit);
        validator.settle();
        // One character per unit, so a position in the text is a unit's index. This holds for
        // results from 0 to 9.
        verdicts += static_cast<char>('0' + validator.validationResult());
        // The map is added after each unit, not just at the end, so a map that goes wrong for a
        // while and then recovers still changes the digest.
        maps = fnv1a(maps, validator.rules().map());
    }
    // The first digest covers the intact stream even for damaged copies, since it serves to
    // recognise the fixture. The fields are read back with >>, so none of them may contain a
    // space.
    return std::string(name) + " " + std::to_string(copy) + " " + hex(fnv1a(kFnvStart, stream.bytes)) + " " +
           verdicts + " " + hex(maps);
}

TEST(Mutation, VerdictsAndMapsOfEveryFixtureAndDamagedCopyAreTheStoredOnes) {
    std::vector<std::string> lines;
    for (const char* name : kVerdictStreams) {
        const testing::Stream stream = testing::loadStream(name);
        ASSERT_FALSE(stream.units.empty()) << name;
        for (int copy = 0; copy <= kDamagedCopies; ++copy) {
            lines.push_back(judgeCopy(name, stream, copy));
        }
    }
    // In this mode nothing is compared: the file is overwritten and the test ends once the writing
    // is checked.
    if (const char* store = std::getenv("TORVO_STORE_VERDICTS")) {
        std::ofstream out(store);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
        ASSERT_TRUE(out.good()) << store;
        std::printf("stored %zu verdict lines in %s\n", lines.size(), store);
        return;
    }
    std::ifstream in(WATERMARK_VERDICTS_FILE + std::string());
    ASSERT_TRUE(in.good()) << "the stored verdicts are missing: " << WATERMARK_VERDICTS_FILE;
    std::vector<std::string> stored;
    for (std::string line; std::getline(in, line);) {
        stored.push_back(line);
    }
    // Checked before the loop, which uses the same index for both lists.
    ASSERT_EQ(stored.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream got(lines[i]), want(stored[i]);
        std::string gotName, wantName, gotCopy, wantCopy, gotBytes, wantBytes;
        got >> gotName >> gotCopy >> gotBytes;
        want >> wantName >> wantCopy >> wantBytes;
        // Name and copy come first, so that a reordered list is reported as such and not as a
        // wrong verdict.
        ASSERT_EQ(gotName + " " + gotCopy, wantName + " " + wantCopy);
        // Verdicts stored for other bytes say nothing of this validator: the fixture changed.
        ASSERT_EQ(gotBytes, wantBytes)
            << gotName << ": the fixture is not the one the verdicts were stored for";
        std::string gotVerdicts, wantVerdicts, gotMaps, wantMaps;
        got >> gotVerdicts >> gotMaps;
        want >> wantVerdicts >> wantMaps;
        // Stops at the shorter text's end, so unequal lengths do no harm. For 0012 against 0022
        // the first difference is at index 2; the position is printed just when the texts differ.
        const auto first =
            std::mismatch(gotVerdicts.begin(), gotVerdicts.end(), wantVerdicts.begin(), wantVerdicts.end());
        // These two checks do not end the test, unlike the assertions above, so a single run shows
        // all streams and copies that are judged differently.
        EXPECT_EQ(gotVerdicts, wantVerdicts) << gotName << " copy " << gotCopy << ": first differing unit "
                                             << (first.first - gotVerdicts.begin());
        EXPECT_EQ(gotMaps, wantMaps) << gotName << " copy " << gotCopy << ": the maps differ";
    }
}

}  // namespace
}  // namespace watermark
