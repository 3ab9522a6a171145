// The I/O context over the test backends and PosixIo: batch order and failure, short
// transfers, reads past the end, the end-of-file test, and the direct-I/O fallback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "foundation/Exception.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/aio/AIOContext.h"
#include "storage/aio/IOException.h"
#include "storage/aio/OverlayIo.h"
#include "storage/aio/PosixIo.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/strgio/CopyOnWriteIo.h"
#include "tools/strgio/CrashHarness.h"
#include "tools/strgio/FaultIo.h"
#include "tools/strgio/MemoryIo.h"
#include "tools/strgio/RecordingIo.h"

namespace storage {
namespace {

struct AlignedBlock {
    explicit AlignedBlock(std::size_t bytes, std::uint8_t fill = 0) : size(bytes) {
        void* memory = nullptr;
        EXPECT_EQ(::posix_memalign(&memory, 4096, size), 0);
        data = static_cast<std::uint8_t*>(memory);
        std::memset(data, fill, size);
    }
    ~AlignedBlock() { std::free(data); }
    std::uint8_t* data;
    std::size_t size;
};

class TempDir {
public:
    TempDir() {
        // Inside the build tree, where the file system is a real disk more often than /tmp.
        std::string pattern = std::filesystem::current_path().string() + "/strg-io-XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

TEST(AIOContextTest, BatchStopsAtTheFailingWriteAndNamesIt) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(3 * 512, 0));
    strgio::FaultIo faults(memory);
    faults.failWrite(2);
    AlignedBlock one(512, 0x11), two(512, 0x22), three(512, 0x33);
    AIOControlBlock blocks[3];
    std::uint8_t* sources[] = {one.data, two.data, three.data};
    for (int i = 0; i < 3; ++i) {
        blocks[i].handle = &faults;
        blocks[i].operation = AIOControlBlock::kWrite;
        blocks[i].buffer = sources[i];
        blocks[i].offset = 512u * i;
        blocks[i].length = 512;
    }
    try {
        AIOContext::getInstance().request(blocks);
        FAIL() << "the failing write was not reported";
    } catch (const IOException& failure) {
        EXPECT_EQ(failure.offset(), 512u);
        EXPECT_EQ(failure.length(), 512u);
        EXPECT_EQ(failure.getCode(), EIO);
        EXPECT_EQ(failure.handlePath(), "memory");
        EXPECT_STREQ(failure.getName(), "IOException");
    }
    const auto image = memory.image();
    EXPECT_EQ(image[0], 0x11);
    EXPECT_EQ(image[512], 0x00);
    EXPECT_EQ(image[1024], 0x00) << "the block after the failure was issued";
    EXPECT_EQ(faults.writeCount(), 2u);
}

// Three 512-byte writes of 0x11, 0x22 and 0x33 at 0, 512 and 1024 on a handle.
std::vector<AIOControlBlock> threeWrites(IoBackend* handle, const std::uint8_t* const (&sources)[3]) {
    std::vector<AIOControlBlock> blocks(3);
    for (std::size_t i = 0; i < 3; ++i) {
        blocks[i].handle = handle;
        blocks[i].operation = AIOControlBlock::kWrite;
        blocks[i].buffer = const_cast<std::uint8_t*>(sources[i]);
        blocks[i].offset = 512u * i;
        blocks[i].length = 512;
    }
    return blocks;
}

TEST(AIOContextTest, WritesTogetherAreOneBatchAndAFailureStopsNoOther) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(3 * 512, 0));
    strgio::FaultIo faults(memory);
    strgio::RecordingIo recording(faults);
    faults.failWrite(2);
    AlignedBlock one(512, 0x11), two(512, 0x22), three(512, 0x33);
    const std::uint8_t* const sources[3] = {one.data, two.data, three.data};
    const std::vector<AIOControlBlock> blocks = threeWrites(&recording, sources);
    try {
        AIOContext::getInstance().requestTogether(blocks);
        FAIL() << "the failing write was not reported";
    } catch (const IOException& failure) {
        EXPECT_EQ(failure.offset(), 512u);
        EXPECT_EQ(failure.getCode(), EIO);
    }
    const auto image = memory.image();
    EXPECT_EQ(image[0], 0x11);
    EXPECT_EQ(image[512], 0x00);
    EXPECT_EQ(image[1024], 0x33) << "a write of the batch was held back by another's failure";
    const auto log = recording.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].batch, 0u);
    EXPECT_EQ(log[1].batch, log[0].batch);
    EXPECT_EQ(log[2].batch, log[0].batch);
}

TEST(AIOContextTest, WritesTogetherRefuseAReadOrANullHandleBeforeWriting) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(3 * 512, 0));
    AlignedBlock one(512, 0x11), two(512, 0x22), three(512, 0x33);
    const std::uint8_t* const sources[3] = {one.data, two.data, three.data};
    std::vector<AIOControlBlock> blocks = threeWrites(&memory, sources);
    blocks[2].handle = nullptr;
    try {
        AIOContext::getInstance().requestTogether(blocks);
        FAIL();
    } catch (const IOException& failure) {
        EXPECT_EQ(failure.getCode(), EBADF);
    }
    blocks[2].handle = &memory;
    blocks[1].operation = AIOControlBlock::kRead;
    try {
        AIOContext::getInstance().requestTogether(blocks);
        FAIL();
    } catch (const IOException& failure) {
        EXPECT_EQ(failure.getCode(), EINVAL);
    }
    EXPECT_EQ(memory.image(), std::vector<std::uint8_t>(3 * 512, 0));
}

TEST(AIOContextTest, CompanionsRideTheNextWriteOrAreIssuedAlone) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(4 * 512, 0));
    strgio::RecordingIo recording(memory);
    AlignedBlock one(512, 0x11), two(512, 0x22), three(512, 0x33);
    const std::uint8_t* const sources[3] = {one.data, two.data, three.data};
    const std::vector<AIOControlBlock> blocks = threeWrites(&recording, sources);
    {
        AIOContext::Companions companions({blocks[0], blocks[1]});
        EXPECT_FALSE(companions.isIssued());
        AIOContext::getInstance().write(&recording, three.data, 1024, 512);
        EXPECT_TRUE(companions.isIssued());
        AIOContext::getInstance().write(&recording, three.data, 1536, 512);
        companions.issue();
    }
    auto log = recording.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].batch, 0u);
    EXPECT_EQ(log[1].batch, log[0].batch);
    EXPECT_EQ(log[2].batch, log[0].batch) << "the carrying write is part of the batch";
    EXPECT_EQ(log[0].offset, 1024u) << "the carrying write leads its batch";
    EXPECT_EQ(log[3].batch, 0u) << "only the next write carries them";

    recording.clear();
    {
        AIOContext::Companions companions({blocks[0]});
        AIOContext::issuePendingCompanions();
        EXPECT_TRUE(companions.isIssued());
        AIOContext::getInstance().write(&recording, three.data, 1024, 512);
    }
    { AIOContext::Companions dropped({blocks[1]}); }
    AIOContext::getInstance().write(&recording, three.data, 1536, 512);
    log = recording.log();
    ASSERT_EQ(log.size(), 3u) << "a dropped set is never written";
    EXPECT_EQ(log[0].offset, 0u);
    EXPECT_EQ(log[1].offset, 1024u);
    EXPECT_EQ(log[1].batch, 0u);
}

TEST(AIOContextTest, ShortWriteRaisesIOException) {
    strgio::MemoryIo memory;
    strgio::FaultIo faults(memory);
    faults.shortWrite(1);
    AlignedBlock block(4096, 0x5A);
    EXPECT_THROW(AIOContext::getInstance().write(&faults, block.data, 8192, 4096), IOException);
}

TEST(AIOContextTest, ReadPastTheEndZeroesTheRest) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(1000, 0xAB));
    AlignedBlock block(4096, 0xEE);  // stale bytes of an earlier use
    AIOContext::getInstance().read(&memory, block.data, 512, 4096);
    for (std::size_t i = 0; i < 4096; ++i) {
        ASSERT_EQ(block.data[i], i < 488 ? 0xAB : 0x00) << "byte " << i;
    }
}

// A read the medium answers short although the data goes on is the I/O error it is, and names
// the block; the buffer's stale bytes never pass for the medium's.
TEST(AIOContextTest, AShortReadBeforeTheEndOfTheDataIsAnIoError) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(16384, 0xAB));
    strgio::FaultIo faults(memory);
    faults.shortReads(8192, 1);
    AlignedBlock block(4096, 0xEE);
    EXPECT_NO_THROW(AIOContext::getInstance().read(&faults, block.data, 0, 4096));
    try {
        AIOContext::getInstance().read(&faults, block.data, 8192, 4096);
        ADD_FAILURE() << "the short read passed";
    } catch (const IOException& failure) {
        EXPECT_EQ(failure.getCode(), EIO);
        EXPECT_EQ(failure.offset(), 8192u);
        EXPECT_EQ(failure.length(), 4096u);
    }
}

TEST(AIOContextTest, InterruptedTransferIsIssuedAgain) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(512, 0x42));
    strgio::FaultIo faults(memory);
    faults.interruptOnce();
    AlignedBlock block(512);
    AIOContext::getInstance().read(&faults, block.data, 0, 512);
    EXPECT_EQ(block.data[511], 0x42);
}

TEST(AIOContextTest, FailedReadAndInvalidHandle) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(8192, 1));
    strgio::FaultIo faults(memory);
    faults.failReads(4096, 10);
    AlignedBlock block(4096);
    EXPECT_NO_THROW(AIOContext::getInstance().read(&faults, block.data, 0, 4096));
    EXPECT_THROW(AIOContext::getInstance().read(&faults, block.data, 4096, 4096), IOException);
    try {
        AIOContext::getInstance().read(nullptr, block.data, 0, 4096);
        FAIL();
    } catch (const IOException& failure) {
        EXPECT_EQ(failure.getCode(), EBADF);
        EXPECT_EQ(failure.handlePath(), "");
    }
}

TEST(AIOContextTest, IsEndOfFile) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(10000, 0));
    AIOContext& context = AIOContext::getInstance();
    EXPECT_TRUE(context.isEndOfFile(&memory, 10000 - 10, 10));
    EXPECT_FALSE(context.isEndOfFile(&memory, 0, 10000 + 1));
    EXPECT_FALSE(context.isEndOfFile(nullptr, 0, 0));
}

TEST(PosixIoTest, RefusedDirectOpenFallsBackToBufferedWithTheSameBytes) {
    TempDir dir;
    const std::string path = dir.path + "/image.strg";
    int directOpens = 0;
    auto refuseDirect = [&](const char* name, int flags, mode_t mode) {
        if ((flags & O_DIRECT) != 0) {
            ++directOpens;
            errno = EINVAL;
            return -1;
        }
        return ::open(name, flags, mode);
    };
    auto io = PosixIo::open(path, PosixIo::Mode::Create, 512, refuseDirect);
    EXPECT_EQ(directOpens, 1);
    EXPECT_FALSE(io->isDirect());
    EXPECT_EQ(io->alignment(), 1u);
    AlignedBlock out(8192), in(8192);
    for (std::size_t i = 0; i < out.size; ++i) {
        out.data[i] = static_cast<std::uint8_t>(i * 7);
    }
    AIOContext::getInstance().write(io.get(), out.data, 4096, 8192);
    io->sync();
    AIOContext::getInstance().read(io.get(), in.data, 4096, 8192);
    EXPECT_EQ(std::memcmp(in.data, out.data, 8192), 0);
    EXPECT_EQ(io->size(), 4096u + 8192u);
}

// A write the medium takes none of, with no error, fails at once as foundation::File's does,
// rather than answering a short count; in a batch it is that transfer's error.
TEST(PosixIoTest, AWriteThatMakesNoProgressIsAnIoError) {
    TempDir dir;
    int stalled = 0;
    auto takeNothing = [&](int, const void*, std::size_t, off_t) -> ssize_t {
        ++stalled;
        return 0;
    };
    auto io = PosixIo::open(dir.path + "/stalled.strg", PosixIo::Mode::Create, 4096, {}, takeNothing);
    AlignedBlock out(4096, 0x5A);
    try {
        io->write(0, {out.data, out.size});
        ADD_FAILURE() << "the write answered instead of failing";
    } catch (const foundation::SystemException& failure) {
        EXPECT_EQ(failure.getCode(), EIO);
    }
    EXPECT_EQ(stalled, 1) << "a write that made no progress is not tried again";
    IoTransfer transfers[2] = {{0, {out.data, out.size}}, {4096, {out.data, out.size}}};
    io->writeTogether(transfers);
    for (const IoTransfer& transfer : transfers) {
        EXPECT_EQ(transfer.error, EIO);
        EXPECT_EQ(transfer.done, 0u);
    }
}

TEST(PosixIoTest, DirectRoundTripWhereTheFileSystemAllowsIt) {
    TempDir dir;
    const std::string path = dir.path + "/direct.strg";
    auto io = PosixIo::open(path, PosixIo::Mode::Create, 4096);
    if (!io->isDirect()) {
        GTEST_SKIP() << "the file system under " << dir.path << " refuses O_DIRECT";
    }
    AlignedBlock out(8192, 0x3C), in(8192);
    AIOContext::getInstance().write(io.get(), out.data, 0, 8192);
    AIOContext::getInstance().read(io.get(), in.data, 0, 8192);
    EXPECT_TRUE(io->isDirect()) << "a well-aligned transfer fell back to buffered I/O";
    EXPECT_EQ(std::memcmp(in.data, out.data, 8192), 0);
    EXPECT_LE(io->alignment(), 4096u);
}

TEST(PosixIoTest, WritesTogetherLandWhetherDirectOrNot) {
    // A fresh file, which the batch extends (written one by one), and a file whose blocks the
    // batch rewrites (one submission under O_DIRECT). The last transfer is misaligned for
    // O_DIRECT: the handle falls back to buffered I/O for it and writes the same bytes.
    for (bool rewrite : {false, true}) {
        TempDir dir;
        const std::string path = dir.path + "/together.strg";
        auto io = PosixIo::open(path, PosixIo::Mode::Create, 4096);
        AlignedBlock before(20480, 0xEE);
        if (rewrite) {
            ASSERT_EQ(io->write(0, {before.data, before.size}), before.size);
        }
        AlignedBlock out(5 * 4096, 0);
        for (std::size_t i = 0; i < out.size; ++i) {
            out.data[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
        }
        std::vector<IoTransfer> transfers(4);
        transfers[0] = {4096, {out.data, 4096}};
        transfers[1] = {0, {out.data + 4096, 4096}};
        transfers[2] = {12288, {out.data + 8192, 8192}};
        transfers[3] = {8192, {out.data + 16384, 100}};
        io->writeTogether(transfers);
        for (const IoTransfer& transfer : transfers) {
            EXPECT_EQ(transfer.error, 0) << rewrite;
            EXPECT_EQ(transfer.done, transfer.bytes.size()) << rewrite;
        }
        AlignedBlock in(20480, 0xEE);
        ASSERT_EQ(io->read(0, {in.data, in.size}), 20480u);
        EXPECT_EQ(std::memcmp(in.data, out.data + 4096, 4096), 0) << rewrite;
        EXPECT_EQ(std::memcmp(in.data + 4096, out.data, 4096), 0) << rewrite;
        EXPECT_EQ(std::memcmp(in.data + 8192, out.data + 16384, 100), 0) << rewrite;
        EXPECT_EQ(in.data[8192 + 100], rewrite ? 0xEE : 0x00) << rewrite;
        EXPECT_EQ(std::memcmp(in.data + 12288, out.data + 8192, 8192), 0) << rewrite;
    }
}

TEST(PosixIoTest, AlignedRewritesTogetherStayDirect) {
    TempDir dir;
    auto io = PosixIo::open(dir.path + "/direct.strg", PosixIo::Mode::Create, 4096);
    if (!io->isDirect()) {
        GTEST_SKIP() << "the file system under " << dir.path << " refuses O_DIRECT";
    }
    AlignedBlock zeros(65536, 0), out(65536, 0x6D), in(65536);
    ASSERT_EQ(io->write(0, {zeros.data, zeros.size}), zeros.size);
    std::vector<IoTransfer> transfers;
    for (std::size_t i = 0; i < 16; ++i) {
        transfers.push_back({(15 - i) * 4096, {out.data + i * 4096, 4096}});
    }
    io->writeTogether(transfers);
    EXPECT_TRUE(io->isDirect());
    ASSERT_EQ(io->read(0, {in.data, in.size}), in.size);
    EXPECT_EQ(std::memcmp(in.data, out.data, out.size), 0);
}

TEST(PosixIoTest, MissingFileThrowsSystemException) {
    TempDir dir;
    EXPECT_THROW(PosixIo::open(dir.path + "/absent", PosixIo::Mode::ReadOnly, 512),
                 foundation::SystemException);
}

TEST(ReplayTest, BaseImagePlusFirstKWrites) {
    strgio::MemoryIo memory(std::vector<std::uint8_t>(16, 0));
    strgio::RecordingIo recording(memory);
    const std::uint8_t a[] = {1, 1}, b[] = {2, 2}, c[] = {3};
    recording.write(0, a);
    recording.sync();
    recording.write(1, b);
    recording.write(20, c);
    const auto log = recording.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(log[1].isSync);
    const std::vector<std::uint8_t> base(16, 9);
    EXPECT_EQ(strgio::replay(base, log, 0), base);
    auto one = strgio::replay(base, log, 1);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(one[2], 9);
    auto two = strgio::replay(base, log, 2);
    EXPECT_EQ(two[1], 2);
    EXPECT_EQ(two[2], 2);
    EXPECT_EQ(two.size(), 16u);
    EXPECT_EQ(strgio::replay(base, log, 3).size(), 21u);
}

TEST(CrashHarnessTest, APointInsideABatchTriesEveryChoiceOfItsWrites) {
    // Write a alone, then b, c and d together: points 0..4, and inside the batch the other
    // choices of one (c, d) and of two ({b, d}, {c, d}) of its writes.
    strgio::CrashHarness harness("batch", std::vector<std::uint8_t>(8, 0), [](IoBackend& io) {
        const std::uint8_t a[] = {1}, b[] = {2}, c[] = {3}, d[] = {4};
        io.write(0, a);
        std::vector<IoTransfer> batch{{1, b}, {2, c}, {3, d}};
        io.writeTogether(batch);
    });
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> seen;
    const std::size_t ran =
        harness.run([&](std::size_t k, std::size_t writes, std::vector<std::uint8_t>& image) {
            EXPECT_EQ(writes, 4u);
            seen.emplace_back(k, std::vector<std::uint8_t>(image.begin(), image.begin() + 4));
        });
    const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> expected{
        {0, {0, 0, 0, 0}}, {1, {1, 0, 0, 0}}, {2, {1, 2, 0, 0}}, {2, {1, 0, 3, 0}}, {2, {1, 0, 0, 4}},
        {3, {1, 2, 3, 0}}, {3, {1, 2, 0, 4}}, {3, {1, 0, 3, 4}}, {4, {1, 2, 3, 4}}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ran, expected.size());
}

// Bytes that differ from their neighbours', so a read from the wrong offset shows.
std::vector<std::uint8_t> patternedImage(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return image;
}

// Random writes through io, each followed by a random read across block edges and past the end,
// against model, a plain copy that takes the same writes: every read answers its bytes and
// length.
void writeAndReadBesideACopy(IoBackend& io, std::vector<std::uint8_t>& model, unsigned seed) {
    std::mt19937 random(seed);
    for (int round = 0; round < 300; ++round) {
        const std::uint64_t offset = random() % 14000;
        std::vector<std::uint8_t> bytes(1 + random() % 9000);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        ASSERT_EQ(io.write(offset, bytes), bytes.size());
        if (model.size() < offset + bytes.size()) {
            model.resize(offset + bytes.size(), 0);
        }
        std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(offset));
        ASSERT_EQ(io.size(), model.size());
        const std::uint64_t at = random() % (model.size() + 100);
        std::vector<std::uint8_t> got(1 + random() % 12000, 0xEE);
        const std::size_t expected = at >= model.size() ? 0 : std::min(got.size(), model.size() - at);
        ASSERT_EQ(io.read(at, got), expected) << "round " << round;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(expected),
                               model.begin() + static_cast<std::ptrdiff_t>(at)))
            << "round " << round << ", read at " << at;
    }
}

// The view a look-only repair writes through: against a plain copy that takes the same writes,
// every read answers the same bytes and length (past the medium's end too), and the medium
// never sees a write.
TEST(OverlayIoTest, ReadsAnswerTheWritesOverTheMediumWhichNeverChanges) {
    const std::vector<std::uint8_t> original = patternedImage(10000);
    strgio::MemoryIo medium(original);
    strgio::RecordingIo watched(medium);
    OverlayIo view(watched);
    std::vector<std::uint8_t> model = original;
    ASSERT_NO_FATAL_FAILURE(writeAndReadBesideACopy(view, model, 7));
    view.sync();
    EXPECT_TRUE(watched.log().empty());
    EXPECT_EQ(medium.image(), original);
}

// The medium of the crash checks' opens: against a plain copy that takes the same writes, reads
// answer the same bytes (across block edges and past the image's end), the image read in place
// never changes, and what it answers at the end is the copy.
TEST(CopyOnWriteIoTest, ReadsAndTheImageAnswerTheWritesOverAnImageThatNeverChanges) {
    const std::vector<std::uint8_t> original = patternedImage(10000);
    const std::vector<std::uint8_t> kept = original;
    strgio::CopyOnWriteIo io(original);
    EXPECT_FALSE(io.changed());
    std::vector<std::uint8_t> model = original;
    ASSERT_NO_FATAL_FAILURE(writeAndReadBesideACopy(io, model, 11));
    EXPECT_TRUE(io.changed());
    EXPECT_EQ(io.image(), model);
    EXPECT_EQ(io.release(), model);
    EXPECT_EQ(original, kept);
    // Released, it reads the image in place again.
    EXPECT_FALSE(io.changed());
    EXPECT_EQ(io.image(), kept);
}

// Writing a block's own bytes back is no change; a gap written past the end reads as zeros.
TEST(CopyOnWriteIoTest, RewritingTheSameBytesIsNoChangeAndAGapPastTheEndIsZero) {
    const std::vector<std::uint8_t> original(6000, 0x5A);
    strgio::CopyOnWriteIo io(original);
    const std::vector<std::uint8_t> same(1000, 0x5A);
    ASSERT_EQ(io.write(1000, same), same.size());
    EXPECT_FALSE(io.changed());
    const std::vector<std::uint8_t> tail(10, 0x11);
    ASSERT_EQ(io.write(9000, tail), tail.size());
    EXPECT_TRUE(io.changed());
    std::vector<std::uint8_t> expected = original;
    expected.resize(9000, 0);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(io.image(), expected);
    std::vector<std::uint8_t> read(expected.size() + 10, 0xEE);
    ASSERT_EQ(io.read(0, read), expected.size());
    read.resize(expected.size());
    EXPECT_EQ(read, expected);
}

// A repair rewrites the pages it cannot read: the view takes such a write without asking the
// medium, and reads it back, while what no write covered still fails as the medium does.
TEST(OverlayIoTest, ARewrittenUnreadableBlockReadsBackAndTheRestStillFails) {
    strgio::MemoryIo medium(std::vector<std::uint8_t>(16384, 0x5A));
    strgio::FaultIo faults(medium);
    faults.failReads(4096, 8192);
    OverlayIo view(faults);
    const std::vector<std::uint8_t> whole(4096, 0x11);
    ASSERT_EQ(view.write(4096, whole), whole.size());
    std::vector<std::uint8_t> got(4096);
    ASSERT_EQ(view.read(4096, got), got.size());
    EXPECT_EQ(got, whole);
    // Half of the second unreadable block written: that half reads, the other does not.
    const std::vector<std::uint8_t> half(2048, 0x22);
    ASSERT_EQ(view.write(8192, half), half.size());
    std::vector<std::uint8_t> part(2048);
    ASSERT_EQ(view.read(8192, part), part.size());
    EXPECT_EQ(part, half);
    EXPECT_THROW(view.read(8192 + 2048, part), foundation::SystemException);
    // Readable blocks around them answer the medium's bytes.
    std::vector<std::uint8_t> edge(4096);
    ASSERT_EQ(view.read(0, edge), edge.size());
    EXPECT_EQ(edge, std::vector<std::uint8_t>(4096, 0x5A));
    EXPECT_EQ(medium.image(), std::vector<std::uint8_t>(16384, 0x5A));
}

// A storage's path comes from outside: a FIFO, a folder, a socket, /dev/zero or a character
// device there is refused at once (a FIFO opened the usual way holds the open until a writer
// comes), with a message naming the path and what it is; a container is never a block device.
TEST(PosixIoTest, ASpecialFileIsRefusedAtOnceNamingIt) {
    const foundation::testing::TemporaryFolder folder("posixio-special");
    for (const foundation::testing::SpecialFile& file :
         foundation::testing::makeSpecialFiles(folder.path())) {
        for (const PosixIo::Mode mode : {PosixIo::Mode::ReadOnly, PosixIo::Mode::ReadWrite}) {
            SCOPED_TRACE(file.what + (mode == PosixIo::Mode::ReadOnly ? " read-only" : " read-write"));
            std::string message;
            try {
                PosixIo::open(file.path.string(), mode, 512);
            } catch (const foundation::SystemException& refused) {
                message = refused.getMessage();
            }
            EXPECT_EQ(message.find(file.path.string()), 0u) << message;
            EXPECT_NE(message.find(file.named), std::string::npos) << message;
        }
        FileStorage container;
        EXPECT_FALSE(container.open(file.path.string(), StorageAccess::ReadOnly, 0)) << file.what;
        EXPECT_THROW(DiskStorage disk(file.path.string()), foundation::SystemException) << file.what;
    }
}

}  // namespace
}  // namespace storage
