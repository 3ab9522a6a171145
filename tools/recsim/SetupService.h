#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "network/protocol/Packet.h"
#include "tools/common/UpgradeDefaults.h"
#include "tools/recsim/Service.h"
#include "tools/recsim/SetupWire.h"

// The setup port's service (docs/recorder-simulator.md, "Setup service"): the mirrored screen
// in PNG tiles, key and mouse input, the triggers a recorder's own screen would start (an
// upgrade, an export, an import, the titles), the upgrade's checks and result, the export and
// import of settings files, and the misbehaviour switches. Test-only.
namespace recsim {

// The package code a simulated recorder expects unless told another.
inline constexpr std::string_view kDefaultPackageCode = tools::kDefaultPackageCode;
// The package-info length it announces in 777 and expects back in 778.
inline constexpr std::uint32_t kDefaultPackageInfoLength = 16;
// The byte-order code of 777: 2 is little-endian.
inline constexpr std::uint32_t kLittleEndianKind = 2;
inline constexpr std::uint32_t kLargestChunk = 65'536;
inline constexpr std::uint32_t kExportBlock = 65'536;

// Upgrade result codes the simulator answers.
inline constexpr std::uint32_t kResultInvalidPackage = 1;  // code, header or info length
inline constexpr std::uint32_t kResultReadFailed = 5;      // index, chunk size or total
inline constexpr std::uint32_t kResultUpgrading = 7;       // a second 778 during an upgrade

// One tile of the setup screen: a PNG drawn at (x, y).
struct ScreenTile {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> png;
};

// The screen's tiles from a file of PNGs back to back (the fixture script's setup-tiles
// variant), laid out row by row on a grid of columns; SimulatorException when it cannot be read.
std::vector<ScreenTile> loadScreenTiles(const std::string& path, std::uint32_t tileWidth,
                                        std::uint32_t tileHeight, std::uint32_t columns);

// Misbehaviour switches; they apply from the next decision of every setup connection.
struct SetupSwitches {
    // After the client's packet of this type, send the notice (771 or 772); nothing is read
    // after it by a client that follows the protocol.
    std::optional<std::uint16_t> noticeAfter;
    std::uint16_t notice = setupwire::kFirstNotice;
    bool longReadyText = false;             // 777 with a 20-byte text
    bool imageLengthPast = false;           // 773 announcing 100 bytes more than it carries
    bool longImageText = false;             // 773 with a 20-character text
    std::optional<int> floodEveryMs;        // a tile every N ms, round robin, from login on
    std::optional<int> slowReaderBps;       // the client's packets are read at this many bytes/s
    bool stall = false;                     // the client's packets are not read until it is cleared
    std::optional<std::uint16_t> finAfter;  // a FIN after the client's packet of this type
    std::optional<std::pair<std::uint32_t, std::uint32_t>> forcedResult;  // every 781's code, extra
};

struct SetupOptions {
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    std::vector<ScreenTile> tiles;
    std::string packageCode{kDefaultPackageCode};
    std::uint32_t packageInfoLength = kDefaultPackageInfoLength;
    // The sizes of the settings files of export kinds 0, 1 and 2.
    std::array<std::uint32_t, 3> exportSizes{150'000, 131'072, 10};
    // Called with every log line as it is added (the program prints them).
    std::function<void(std::string_view line)> logged;
};

class SetupService;

// One recorder's setup side, shared by its setup connections: options, switches, the stored
// titles, the log, and the state of the last upgrade and import. Every call may come from any
// thread. It must outlive the simulator that serves it.
class SetupRecorder {
public:
    explicit SetupRecorder(SetupOptions options = {});
    ~SetupRecorder();
    SetupRecorder(const SetupRecorder&) = delete;
    SetupRecorder& operator=(const SetupRecorder&) = delete;

    // The factory for SimulatorOptions::services: the setup port of every recorder is served
    // by this one recorder's state (use one simulated recorder per SetupRecorder).
    ServiceFactory factory();

    const SetupOptions& options() const { return _options; }
    void setSwitches(const SetupSwitches& switches);
    SetupSwitches switches() const;

    // A trigger as the recorder's own screen would start it ('U', 'E', 'C', 'X', 'I', 'T'), on
    // every logged-in setup connection; answers how many it went to.
    int trigger(char key);

    std::vector<std::string> log() const;
    // Lines that begin with the prefix, in order.
    std::vector<std::string> logLines(std::string_view prefix) const;
    // Waits (real time, bounded) until a line beginning with the prefix has been logged count
    // times.
    bool waitForLog(std::string_view prefix, std::chrono::milliseconds timeout, std::size_t count = 1) const;
    void clearLog();

    // What export kind k sends: deterministic bytes of exportSizes[k].
    std::vector<std::uint8_t> exportContent(int kind) const;
    // The titles the recorder stores ("CAM 1".."CAM 16", count 16, until a client sends 782).
    setupwire::Titles titles() const;
    // "idle", "requested", "receiving", "awaiting last block", "complete" or "mismatch".
    std::string importState() const;
    std::vector<std::uint8_t> importedBytes() const;
    // Tiles sent so far, over all connections.
    std::uint64_t tilesSent() const { return _tilesSent.load(std::memory_order_relaxed); }

private:
    friend class SetupService;

    void add(std::string line);
    void attach(SetupService* service);
    void detach(SetupService* service);

    SetupOptions _options;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    SetupSwitches _switches;
    std::vector<std::string> _log;
    setupwire::Titles _titles;
    std::string _importState = "idle";
    std::uint32_t _importAnnounced = 0;
    std::vector<std::uint8_t> _imported;
    std::mutex _servicesMutex;  // guards _services; a trigger holds it while it sends
    std::set<SetupService*> _services;
    std::atomic<std::uint64_t> _tilesSent{0};
};

// The setup service of one connection.
class SetupService final : public IService {
public:
    explicit SetupService(SetupRecorder& recorder);
    ~SetupService() override;

    void loggedIn(IServiceLink& link) override;
    bool handle(IServiceLink& link, network::Packet& packet) override;
    void closing() override;

    // Sends what the trigger starts; false when the connection is not logged in.
    bool trigger(char key);

private:
    struct Upgrade {
        bool running = false;
        std::uint32_t infoLength = 0;
        std::uint32_t declared = 0;
        std::uint32_t nextIndex = 0;
        std::uint64_t received = 0;
        bool broken = false;
        std::vector<std::uint8_t> head;
    };

    void pace(const network::Packet& packet);
    bool dispatch(IServiceLink& link, network::Packet& packet);
    void afterPacket(IServiceLink& link, std::uint16_t type);
    void sendTile(std::size_t index);
    void input(network::Packet& packet);
    void packageInfo(network::Packet& packet);
    void packageChunk(network::Packet& packet);
    void packageDone(network::Packet& packet);
    void exportFile(std::uint32_t kind);
    void importStart(std::uint32_t size);
    void importData(network::Packet& packet);
    std::string importState() const;
    void sendResult(std::uint32_t code, std::uint32_t extra);
    bool send(const network::Packet& packet, std::string_view note);
    void flood(int everyMs);

    SetupRecorder& _recorder;
    std::mutex _sendMutex;  // one writer of _out at a time
    network::Packet _out;
    std::atomic<IServiceLink*> _link{nullptr};
    Upgrade _upgrade;  // the connection's thread's own

    // The slow reader's budget.
    std::chrono::steady_clock::time_point _readStart{};
    std::uint64_t _readBytes = 0;

    std::mutex _floodMutex;
    std::condition_variable _floodWake;
    bool _closing = false;
    std::thread _flood;
};

}  // namespace recsim
