/*
 * Logs in to a list of recorders over one shared client and measures the video each camera
 * delivers. Two paths meet here: window messages reach the handler while the probe's thread pumps,
 * and they settle which cameras are asked for; frames reach the counting listener, which guards
 * its map with a mutex. Both sides key their maps by the connection handle. Once a second the loop
 * prints and resets the short-term counts, and after the last second the totals decide the exit
 * status.
 */
#include "tools/netprobe/LiveProbe.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "kit/BlockingQueue.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"

namespace netprobe {

namespace {

using Clock = std::chrono::steady_clock;

struct CameraCount {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::uint64_t keys = 0;
};

// The title is taken from the first frame that carries one. The totals run for the whole probe,
// while the second count restarts at each takeSecond.
struct CameraStats {
    std::string title;
    CameraCount total;
    CameraCount second;
};

// Counts every video frame per connection and camera; the media dispatcher thread writes,
// the probe's thread reads each second.
class CountingListener final : public network::ILiveListener {
public:
    void onAudioFrame(int, const codec::MediaFrame&) override {}
    void onVideoFrame(int handle, const codec::MediaFrame& frame) override {
        const int channel = frame.channel();
        // A frame without a channel cannot be credited to a camera and is left out of the counts.
        if (channel < 0) {
            return;
        }
        std::lock_guard lock(_mutex);
        CameraStats& camera = _cameras[{handle, channel}];
        if (camera.title.empty()) {
            camera.title = frame.titleText();
        }
        // Each frame goes into both counts under the same lock, so a reader never sees one updated
        // without the other.
        for (CameraCount* count : {&camera.total, &camera.second}) {
            ++count->frames;
            count->bytes += frame.dataSize();
            count->keys += frame.isKeyFrame() ? 1 : 0;
        }
    }
    void onAudioStopped(int, foundation::BitMask32) override {}

    // The counts since the last call, and the totals.
    std::map<std::pair<int, int>, CameraStats> takeSecond() {
        std::lock_guard lock(_mutex);
        // Entries stay in the map after the reset, so a camera that stops delivering shows up with
        // 0 fps in the following seconds. One that never delivered has no entry until the summary
        // looks for it.
        std::map<std::pair<int, int>, CameraStats> copy = _cameras;
        for (auto& [key, camera] : _cameras) {
            camera.second = CameraCount{};
        }
        return copy;
    }

private:
    std::mutex _mutex;
    std::map<std::pair<int, int>, CameraStats> _cameras;
};

struct Connection {
    std::string name;           // host:port
    int cameras = 0;            // as the recorder told: its CameraInfo, else its system information
    bool camerasKnown = false;  // from the CameraInfo
    bool loggedIn = false;
    // Stays -1 while no disconnect message has come; reasons are told from it by being 0 or more.
    int closedWith = -1;
    int requested = 0;  // the cameras asked for at the login: each must deliver
};

}  // namespace

int runLiveProbe(const LiveOptions& options, std::FILE* out) {
    platform::HeadlessUiLoop window;
    CountingListener listener;
    network::SelectDispatcher dispatcher(64, 0, "Live Dispatcher", 1);
    netkit::BlockingQueue queue(0x80000, 0x7FFFFFFF);
    network::LiveClient client(dispatcher);

    std::map<int, Connection> connections;
    struct Handler final : platform::IUiMessageHandler {
        network::LiveClient* client = nullptr;
        std::map<int, Connection>* connections = nullptr;
        // Asks for every camera the recorder told of; those are the ones reported and checked.
        void request(int handle, Connection& connection) {
            // The mask has 32 bits, hence the clamp. 4 cameras give (1 << 4) - 1 = 0xF; 32 need
            // the separate case because shifting a 32-bit value by 32 is undefined.
            connection.requested = std::clamp(connection.cameras, 0, 32);
            const std::uint32_t all =
                connection.requested >= 32 ? 0xFFFFFFFFu : (1u << connection.requested) - 1u;
            client->updateVideoChannelMask(handle, foundation::BitMask32(all));
        }
        void handleMessage(platform::UiMessage& message) override {
            const int handle = static_cast<int>(message.wParam);
            auto found = connections->find(handle);
            if (found == connections->end()) {
                return;
            }
            Connection& connection = found->second;
            switch (message.id) {
                case network::kLiveSystemInfo:
                    // Once a CameraInfo has come, a later system information must not overwrite
                    // its count.
                    if (const auto* info = message.payloadAs<network::RemoteSystemInfo>();
                        info != nullptr && !connection.camerasKnown) {
                        connection.cameras = std::min<int>(info->cameraCount, 32);
                    }
                    break;
                case network::kLiveCameraInfo:
                    // The cameras the recorder streams; its system information may count the
                    // inputs of the model instead. Asked for already: the request follows it, so
                    // that what is asked for, reported and checked are the same cameras.
                    if (const auto* info = dynamic_cast<const network::CameraInfo*>(
                            message.payloadAs<network::ICameraInfo>())) {
                        connection.cameras = info->count;
                        connection.camerasKnown = true;
                        // Covers a CameraInfo that comes after the login; one that comes before is
                        // used by the login's own request. For example, a system information of 16
                        // makes the login ask for 0xFFFF, and a CameraInfo of 4 then narrows it to
                        // 0xF.
                        if (connection.loggedIn) {
                            request(handle, connection);
                        }
                    }
                    break;
                case network::kLiveLoggedIn:
                    connection.loggedIn = true;
                    request(handle, connection);
                    break;
                case network::kLiveDisconnected:
                    connection.closedWith = static_cast<int>(message.lParam);
                    break;
                default:
                    break;
            }
        }
    } handler;
    handler.client = &client;
    handler.connections = &connections;
    // The handler has its pointers and is installed before the client starts, so it is complete
    // for the first message.
    window.setHandler(&handler);
    client.start(window, queue, 0x40000, listener);

    for (const network::SessionTarget& target : options.targets) {
        const std::string name = std::string(target.host()) + ":" + std::to_string(target.port());
        int handle = -1;
        try {
            handle = client.connect(target, nullptr);
        } catch (const foundation::Exception& e) {
            std::fprintf(out, "%s: %s\n", name.c_str(), e.getMessage());
        }
        // Reached with -1 after an exception, or with the negative handle connect returned. One
        // target that cannot be connected ends the whole probe, after stopping the client.
        if (handle < 0) {
            std::fprintf(out, "%s: cannot connect\n", name.c_str());
            client.stop();
            return 1;
        }
        connections[handle] = Connection{name, 0, false, false, -1};
    }

    const auto start = Clock::now();
    auto nextReport = start + std::chrono::seconds(1);
    int second = 0;
    while (second < options.seconds) {
        window.pumpOne(std::chrono::milliseconds(20));
        if (Clock::now() < nextReport) {
            continue;
        }
        ++second;
        // Advances from the planned time, not from the current one, so a late report does not push
        // back those after it.
        nextReport += std::chrono::seconds(1);
        std::fprintf(out, "t=%ds\n", second);
        for (const auto& [key, camera] : listener.takeSecond()) {
            // Channels count from 0 and are printed from 1. Bytes become kilobits by * 8 / 1000:
            // 250000 bytes in the second print as 2000 kbit/s.
            std::fprintf(out, "  %s cam%d \"%s\": %llu fps, %llu kbit/s, %llu key/s\n",
                         connections[key.first].name.c_str(), key.second + 1, camera.title.c_str(),
                         static_cast<unsigned long long>(camera.second.frames),
                         static_cast<unsigned long long>(camera.second.bytes * 8 / 1000),
                         static_cast<unsigned long long>(camera.second.keys));
        }
        std::fflush(out);
    }
    // The averages below divide by the time really spent, which can differ from the seconds asked
    // for.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto totals = listener.takeSecond();
    client.stop();

    int status = 0;
    std::fprintf(out, "summary over %.1f s\n", elapsed);
    for (const auto& [handle, connection] : connections) {
        // Without a login no cameras were asked for, so the per-camera lines are skipped for this
        // connection.
        if (!connection.loggedIn) {
            std::fprintf(out, "  %s: not logged in%s\n", connection.name.c_str(),
                         connection.closedWith >= 0
                             ? (", reason " + std::to_string(connection.closedWith)).c_str()
                             : "");
            status = 1;
            continue;
        }
        // Reason 201 is the one close that does not fail the probe.
        if (connection.closedWith >= 0 && connection.closedWith != 201) {
            std::fprintf(out, "  %s: closed with reason %d\n", connection.name.c_str(),
                         connection.closedWith);
            status = 1;
        }
        if (connection.requested == 0) {
            std::fprintf(out, "  %s: no camera to ask for\n", connection.name.c_str());
            status = 1;
        }
        // Every camera asked for is reported and checked, also those the CameraInfo left out.
        for (int camera = 0; camera < connection.requested; ++camera) {
            // A camera missing from the totals counts as zero frames, prints NO FRAMES and fails
            // the probe. With 300 frames over 10.0 s the line shows 30.0 fps.
            const auto found = totals.find({handle, camera});
            const CameraCount count = found != totals.end() ? found->second.total : CameraCount{};
            std::fprintf(out, "  %s cam%d \"%s\": %llu frames, %.1f fps, %.0f kbit/s, %llu key frames%s\n",
                         connection.name.c_str(), camera + 1,
                         found != totals.end() ? found->second.title.c_str() : "",
                         static_cast<unsigned long long>(count.frames), count.frames / elapsed,
                         count.bytes * 8 / 1000.0 / elapsed, static_cast<unsigned long long>(count.keys),
                         count.frames == 0 ? "  NO FRAMES" : "");
            if (count.frames == 0) {
                status = 1;
            }
        }
    }
    return status;
}

}  // namespace netprobe
