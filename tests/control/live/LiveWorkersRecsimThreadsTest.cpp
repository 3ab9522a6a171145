// The live road's decode workers under a full page: 64 cameras of 16 simulated recorders on
// 127.0.0.1, the real live client and screen, four workers, and decoders of the test's that
// record what each decoded and on which thread.
#include <gtest/gtest.h>

#include <QPoint>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "control/VelmoraCtrl.h"
#include "mediaframe/MediaFrame.h"
#include "screen/Screen.h"
#include "tests/control/ControlFakes.h"
#include "tests/support/HangGuard.h"
#include "tools/recsim/Simulator.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using network::testing::hangGuard;
using testing::ControlUnderTest;

// What every decoder of the test decoded: per decoder, (camera, frame id) in decode order; and
// the faults seen: a decoder entered by two threads at once or used from a second thread.
struct DecoderLog {
    std::mutex mutex;
    std::vector<std::vector<std::pair<int, std::uint64_t>>> decoded;
    std::atomic<int> alive{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> threadChanges{0};
};

// Answers a grey picture of the frame's size for every frame.
class RecordingDecoder final : public codec::IVideoDecoder {
public:
    explicit RecordingDecoder(DecoderLog& log) : _log(log) {
        const std::lock_guard lock(_log.mutex);
        _index = _log.decoded.size();
        _log.decoded.emplace_back();
        ++_log.alive;
    }
    ~RecordingDecoder() override { --_log.alive; }
    void init() override {}
    void cleanup() override {}
    bool decodeVideo(const codec::MediaFrame& frame, bool, codec::VideoPlanes& planes,
                     std::span<std::uint8_t>) override {
        if (_busy.exchange(true))
            ++_log.overlaps;
        if (_thread == std::thread::id())
            _thread = std::this_thread::get_id();
        else if (_thread != std::this_thread::get_id())
            ++_log.threadChanges;
        const std::size_t luma = std::size_t{frame.width()} * frame.height();
        _picture.assign(luma * 3 / 2, 128);
        planes.y = _picture.data();
        planes.u = _picture.data() + luma;
        planes.v = _picture.data() + luma + luma / 4;
        {
            const std::lock_guard lock(_log.mutex);
            _log.decoded[_index].emplace_back(frame.channel(), frame.id());
        }
        _busy = false;
        return luma > 0;
    }
    bool verify(const codec::MediaFrame&, std::span<std::uint8_t>) override { return true; }

private:
    DecoderLog& _log;
    std::size_t _index = 0;
    std::atomic<bool> _busy{false};
    std::thread::id _thread;
    std::vector<std::uint8_t> _picture;
};

class RecordingAdapter final : public codec::CodecAdapter {
public:
    explicit RecordingAdapter(DecoderLog& log) : _log(log) {}
    std::unique_ptr<codec::IVideoDecoder> createVideoDecoder(const codec::CodecInfo&) override {
        return std::make_unique<RecordingDecoder>(_log);
    }

private:
    DecoderLog& _log;
};

class LiveWorkersRecsim : public ::testing::Test {
protected:
    static constexpr int kRecorders = 16, kCameras = 4, kTiles = 64;

    void SetUp() override {
        recsim::SimulatorOptions options;
        options.recorders = kRecorders;
        options.live.emplace();
        options.live->cameras = kCameras;
        options.live->streamPath = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        t = std::make_unique<ControlUnderTest>([&](testing::FakeServices& services) {
            services.realClients = true;
            services.liveWorkers = 4;
            services.adapterFactory = [this] { return std::make_unique<RecordingAdapter>(log); };
        });
        c().setMaxCameraCount(kTiles);
        c().setLayout(vlmLayout64);
        c().setDragDroppable(true);
        ASSERT_TRUE(c().Init(2));
        c().InitLiveCamera();
        for (int r = 0; r < kRecorders; ++r) {
            for (int camera = 0; camera < kCameras; ++camera) {
                c().SetLiveCamera(static_cast<std::int16_t>(r * kCameras + camera), "rec" + std::to_string(r),
                                  "127.0.0.1", static_cast<std::int16_t>(simulator->livePort(r)),
                                  std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword),
                                  static_cast<std::int16_t>(camera), "", static_cast<std::uint32_t>(r + 1));
            }
        }
    }
    void TearDown() override {
        if (t && c().initialized())
            c().Cleanup();
        t.reset();
        simulator.reset();
    }

    VelmoraCtrl& c() { return *t->control; }
    bool pump(const std::function<bool()>& done) {
        return c().pumpUntil(done, static_cast<std::uint32_t>(hangGuard(120s).count()));
    }
    // Until each of the tiles has drawn more pictures than it had.
    bool drawsMore(const std::vector<int>& tiles) {
        std::map<int, std::uint64_t> before;
        for (const int n : tiles)
            before[n] = c().livePictures(n);
        return pump([&] {
            for (const int n : tiles) {
                if (c().livePictures(n) < before[n] + 3)
                    return false;
            }
            return true;
        });
    }
    void drag(int from, int to) {
        const QPoint a = c().screen()->tile(from).rect().center();
        const QPoint b = c().screen()->tile(to).rect().center();
        c().onLButtonDown(a);
        c().onMouseMove(a + QPoint(20, 0));
        c().onMouseMove(b);
        c().onLButtonUp(b);
    }

    DecoderLog log;
    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<ControlUnderTest> t;
};

std::vector<int> allTiles() {
    std::vector<int> tiles;
    for (int n = 0; n < 64; ++n)
        tiles.push_back(n);
    return tiles;
}

TEST_F(LiveWorkersRecsim, EveryCamerasPicturesReachTheScreenInOrderThroughDragsPagesAndCleanup) {
    c().ConnectLive();
    ASSERT_TRUE(drawsMore(allTiles()));

    // Tile 1 (worker 1's) and tile 2 (worker 2's) swap cameras mid-stream.
    drag(1, 2);
    EXPECT_EQ(c().liveTable().getSiteCamera(1), 2);
    EXPECT_EQ(c().liveTable().getSiteCamera(2), 1);
    ASSERT_TRUE(drawsMore({1, 2}));

    // A page of 16 tiles, its second page, then all 64 again.
    c().setLayout(vlmLayout16);
    c().setCamera(20);
    ASSERT_TRUE(drawsMore({16, 20, 31}));
    c().setLayout(vlmLayout64);
    ASSERT_TRUE(drawsMore({0, 40, 63}));

    // Cleanup while every camera sends returns, and leaves no decoder behind.
    c().Cleanup();
    EXPECT_FALSE(c().initialized());
    EXPECT_EQ(log.alive.load(), 0);
    EXPECT_EQ(log.overlaps.load(), 0);
    EXPECT_EQ(log.threadChanges.load(), 0);

    // Each decoder saw each camera's pictures in the order the recorder sent them, none twice.
    std::size_t pictures = 0;
    const std::lock_guard lock(log.mutex);
    for (std::size_t d = 0; d < log.decoded.size(); ++d) {
        std::map<int, std::uint64_t> last;
        for (const auto& [camera, id] : log.decoded[d]) {
            if (last.contains(camera)) {
                EXPECT_GT(id, last[camera]) << "decoder " << d << " camera " << camera;
            }
            last[camera] = id;
            ++pictures;
        }
    }
    EXPECT_GE(pictures, 64u * 3);
}

}  // namespace
}  // namespace velmora
