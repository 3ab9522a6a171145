/*
 * Plays a recorder's setup port: SetupRecorder holds the options, switches, log, titles and import
 * state shared by the connections, and its factory makes one SetupService per connection. After
 * login a service sends the screen size and the tiles, then handle() paces, dispatches and follows
 * up the client's packets, while flood() and trigger() send from other threads. Packets are built
 * in the service's single _out buffer, so building and sending happen together under _sendMutex.
 * Where locks nest the order is _servicesMutex, _sendMutex, then the recorder's _mutex; add()
 * takes _mutex itself, so it is called with that one released.
 */
#include "tools/recsim/SetupService.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "network/protocol/setup/UpgradePackage.h"
#include "tools/recsim/RecorderWire.h"
#include "tools/recsim/Simulator.h"

namespace recsim {

using network::Packet;
namespace wire = setupwire;

namespace {

constexpr std::string_view kTileText = "tile";
constexpr std::string_view kLongTileText = "tile-text-20-chars-x";   // 20 characters
constexpr std::string_view kLongReadyText = "ready-text-of-20byte";  // 20 bytes
// How often a stalled connection looks again at the stall switch and at _closing, so both take
// effect within about this time.
constexpr int kStallStepMs = 10;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG stores chunk lengths with the highest byte first, so 00 00 01 02 gives 258. The casts come
// before the shifts because a plain byte would be promoted to signed int, and a top byte of 0x80
// or more would then be shifted into the sign bit.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

// ---- tiles

std::vector<ScreenTile> loadScreenTiles(const std::string& path, std::uint32_t tileWidth,
                                        std::uint32_t tileHeight, std::uint32_t columns) {
    // Columns is tested together with the file because it divides the index further down. A
    // readable but empty file passes and gives an empty list.
    std::ifstream in(path, std::ios::binary);
    if (!in || columns == 0) {
        throw SimulatorException("cannot read the screen tiles " + path);
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    std::vector<ScreenTile> tiles;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // A PNG: the signature, then chunks (u32 length, type, data, crc) up to IEND.
        if (bytes.size() - at < kPngSignature.size() ||
            !std::equal(kPngSignature.begin(), kPngSignature.end(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
            throw SimulatorException("the screen tiles are not PNGs back to back: " + path);
        }
        // The file has no index, so a tile's end is found by walking its chunks: end moves from
        // chunk to chunk while at stays on the signature.
        std::size_t end = at + kPngSignature.size();
        bool done = false;
        while (!done) {
            // Twelve bytes are the smallest chunk: length, type and crc with no data. This check
            // also keeps the subtraction in the length check below from wrapping around.
            if (bytes.size() - end < 12) {
                throw SimulatorException("a screen tile ends early: " + path);
            }
            const std::uint32_t length = bigEndian32(&bytes[end]);
            // The type is read before end moves on, and the loop stops only after this chunk has
            // been stepped over, so the IEND chunk belongs to the tile's bytes.
            done = std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(end + 4),
                              bytes.begin() + static_cast<std::ptrdiff_t>(end + 8), "IEND");
            // Compared by subtraction instead of as end + 12 + length, so that a huge declared
            // length cannot overflow the sum.
            if (length > bytes.size() - end - 12) {
                throw SimulatorException("a screen tile's chunk passes the file: " + path);
            }
            end += 12 + length;
        }
        const auto index = static_cast<std::uint32_t>(tiles.size());
        ScreenTile tile;
        // Tiles fill the screen row by row in file order. With 4 columns and tiles of 100x80,
        // index 5 lands at x = 5 % 4 * 100 = 100 and y = 5 / 4 * 80 = 80. The size comes from the
        // arguments; the PNG's own header is not consulted.
        tile.x = index % columns * tileWidth;
        tile.y = index / columns * tileHeight;
        tile.width = tileWidth;
        tile.height = tileHeight;
        tile.png.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
        tiles.push_back(std::move(tile));
        at = end;
    }
    return tiles;
}

// ---- the recorder's shared state

SetupRecorder::SetupRecorder(SetupOptions options) : _options(std::move(options)) {
    // The second word of head is the title count, the one the log prints when a client stores
    // titles. The names start as "CAM 1", "CAM 2" and so on until then.
    _titles.head = {0, wire::kTitleCount, 0, 0};
    for (int i = 0; i < wire::kTitleCount; ++i) {
        _titles.names[static_cast<std::size_t>(i)] = "CAM " + std::to_string(i + 1);
    }
}

SetupRecorder::~SetupRecorder() = default;

// The factory captures this and the services keep a reference to the recorder, so the
// SetupRecorder must outlive both. For the live and playback ports it returns nullptr, which
// leaves them with the common layer.
ServiceFactory SetupRecorder::factory() {
    return [this](int /*recorder*/, PortKind port) -> std::unique_ptr<IService> {
        if (port != PortKind::kSetup) {
            return nullptr;
        }
        return std::make_unique<SetupService>(*this);
    };
}

// Services take a fresh copy of the switches at the point of use, so a change reaches open
// connections with their next packet or tile. The exception is floodEveryMs, which is read once at
// login.
void SetupRecorder::setSwitches(const SetupSwitches& switches) {
    std::lock_guard lock(_mutex);
    _switches = switches;
}

SetupSwitches SetupRecorder::switches() const {
    std::lock_guard lock(_mutex);
    return _switches;
}

// Returns how many logged-in connections accepted the key and sent its packet. _servicesMutex
// stays locked during the sends, so a service that is closing waits in detach() and cannot
// disappear while it is being used here.
int SetupRecorder::trigger(char key) {
    std::lock_guard lock(_servicesMutex);
    int sent = 0;
    for (SetupService* service : _services) {
        sent += service->trigger(key) ? 1 : 0;
    }
    return sent;
}

// The line is stored and waiters are woken before the callback runs, and _mutex is free by then,
// so the callback may read the log. It must not call trigger(): several callers hold _sendMutex
// here, which trigger() would lock again.
void SetupRecorder::add(std::string line) {
    {
        std::lock_guard lock(_mutex);
        _log.push_back(line);
    }
    _changed.notify_all();
    if (_options.logged) {
        _options.logged(line);
    }
}

std::vector<std::string> SetupRecorder::log() const {
    std::lock_guard lock(_mutex);
    return _log;
}

std::vector<std::string> SetupRecorder::logLines(std::string_view prefix) const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> lines;
    for (const std::string& line : _log) {
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Counts matching lines in the whole log, including those added before the call, so an event that
// has already happened is not missed. To wait for a fresh one, call clearLog() first or raise
// count. Returns false when the timeout passes with too few matches.
bool SetupRecorder::waitForLog(std::string_view prefix, std::chrono::milliseconds timeout,
                               std::size_t count) const {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(_log.begin(), _log.end(), [&](const std::string& line) {
                   return line.starts_with(prefix);
               })) >= count;
    });
}

void SetupRecorder::clearLog() {
    std::lock_guard lock(_mutex);
    _log.clear();
}

// The content is computed, so a test can call this to get the bytes a client should have received.
// The i / 251 term keeps the pattern from simply repeating every 256 bytes, which would hide
// swapped or lost blocks. For kind 1, byte 0 is 13 and byte 251 is (1757 + 13 + 1) % 256 = 235. A
// kind without an entry in exportSizes throws from at().
std::vector<std::uint8_t> SetupRecorder::exportContent(int kind) const {
    const std::uint32_t size = _options.exportSizes.at(static_cast<std::size_t>(kind));
    std::vector<std::uint8_t> content(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        content[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::uint32_t>(kind) * 13 + i / 251);
    }
    return content;
}

wire::Titles SetupRecorder::titles() const {
    std::lock_guard lock(_mutex);
    return _titles;
}

std::string SetupRecorder::importState() const {
    std::lock_guard lock(_mutex);
    return _importState;
}

std::vector<std::uint8_t> SetupRecorder::importedBytes() const {
    std::lock_guard lock(_mutex);
    return _imported;
}

void SetupRecorder::attach(SetupService* service) {
    std::lock_guard lock(_servicesMutex);
    _services.insert(service);
}

void SetupRecorder::detach(SetupService* service) {
    std::lock_guard lock(_servicesMutex);
    _services.erase(service);
}

// ---- one connection

SetupService::SetupService(SetupRecorder& recorder) : _recorder(recorder) {}

// Covers a service destroyed without closing() having been called; after an earlier call the
// _closing flag makes this one return at once.
SetupService::~SetupService() {
    closing();
}

void SetupService::loggedIn(IServiceLink& link) {
    // Stored before attach(), because a trigger may arrive from another thread as soon as the
    // service is listed, and it sends through _link.
    _link.store(&link);
    // Triggers reach the connection from its login on; its sends keep each packet whole.
    _recorder.attach(this);
    _recorder.add("login");
    {
        // The scope ends before the tiles are sent, since sendTile() locks _sendMutex itself.
        std::lock_guard lock(_sendMutex);
        wire::writeScreenInfo(_out, _recorder.options().width, _recorder.options().height);
        link.send(_out, "screen " + std::to_string(_recorder.options().width) + "x" +
                            std::to_string(_recorder.options().height));
    }
    for (std::size_t i = 0; i < _recorder.options().tiles.size(); ++i) {
        sendTile(i);
    }
    // Started last, so the client gets the whole screen once before the flood begins to repeat it.
    // A value of 0 still starts the thread, which then sends without a pause.
    if (const auto every = _recorder.switches().floodEveryMs) {
        _flood = std::thread([this, ms = *every] { flood(ms); });
    }
}

void SetupService::closing() {
    {
        // The flag is set under the mutex the waits in flood() and pace() use; otherwise a thread
        // that had just checked it could go to sleep after the notify and miss it.
        std::lock_guard lock(_floodMutex);
        if (_closing) {
            return;
        }
        _closing = true;
    }
    _floodWake.notify_all();
    // The order matters: detach() waits for a running SetupRecorder::trigger() and keeps new ones
    // out, join() ends the flood, and then the link is cleared, which must not be used once
    // closing() has returned.
    _recorder.detach(this);
    if (_flood.joinable()) {
        _flood.join();
    }
    _link.store(nullptr);
}

// Callers hold _sendMutex, because the packet they pass is the shared _out. After closing() the
// link is null and the result is false.
bool SetupService::send(const Packet& packet, std::string_view note) {
    IServiceLink* link = _link.load();
    return link != nullptr && link->send(packet, note);
}

void SetupService::flood(int everyMs) {
    std::size_t next = 0;
    const std::size_t count = _recorder.options().tiles.size();
    while (true) {
        {
            // The lock covers the wait but not the send below: a send can block on a full socket,
            // and closing() needs this mutex to set its flag. The wait yields true on closing and
            // false when the pause is over, which is the signal to send.
            std::unique_lock lock(_floodMutex);
            // A flood without a pause only looks: a wait of no time still arms a timer and
            // gives the processor away, once per tile.
            if (everyMs <= 0 ? _closing : _floodWake.wait_for(lock, std::chrono::milliseconds(everyMs), [&] {
                    return _closing;
                })) {
                return;
            }
        }
        if (count > 0) {
            // Goes round the tiles: with three of them the indexes are 0, 1, 2, 0 and so on.
            sendTile(next++ % count);
        }
    }
}

// An index past the list is ignored, so input() can ask for tile 0 even when no tiles are loaded.
void SetupService::sendTile(std::size_t index) {
    const auto& tiles = _recorder.options().tiles;
    if (index >= tiles.size()) {
        return;
    }
    const ScreenTile& tile = tiles[index];
    const SetupSwitches switches = _recorder.switches();
    const std::string_view text = switches.longImageText ? kLongTileText : kTileText;
    // With imageLengthPast the packet declares 100 bytes more than it carries: a PNG of 5000 bytes
    // is announced as 5100.
    const auto length = static_cast<std::uint32_t>(tile.png.size()) + (switches.imageLengthPast ? 100u : 0u);
    std::lock_guard lock(_sendMutex);
    wire::writeScreenImage(_out, tile.x, tile.y, text, tile.png, length);
    IServiceLink* link = _link.load();
    // Sent as media to keep the tiles out of the transcript; the counter takes in just those the
    // link accepted.
    if (link != nullptr && link->sendMedia(_out)) {
        _recorder._tilesSent.fetch_add(1, std::memory_order_relaxed);
    }
}

// Reached from SetupRecorder::trigger() and from a key typed by the client. An unknown key returns
// false before anything is logged or sent.
bool SetupService::trigger(char key) {
    const SetupOptions& options = _recorder.options();
    std::lock_guard lock(_sendMutex);
    switch (key) {
        case 'U': {
            const bool longText = _recorder.switches().longReadyText;
            wire::writeUpgradeReady(_out, kLittleEndianKind, longText ? kLongReadyText : options.packageCode,
                                    options.packageInfoLength, 0);
            break;
        }
        case 'E':
            wire::writeWord(_out, wire::kStatus, 101);
            break;
        case 'C':
            wire::writeWord(_out, wire::kStatus, 102);
            break;
        case 'X':
            wire::writeWord(_out, wire::kStatus, 103);
            break;
        // Starts the import over from whatever state it was in. The state is set before the
        // request goes out, because importStart() ignores an answer that does not find
        // "requested". The braces release _mutex before add() locks it again.
        case 'I': {
            std::lock_guard state(_recorder._mutex);
            _recorder._importState = "requested";
            _recorder._imported.clear();
            _recorder._importAnnounced = 0;
            wire::writeWord(_out, wire::kTransferGet, 0);
            break;
        }
        case 'T':
            wire::writeTitles(_out, _recorder.titles());
            break;
        default:
            return false;
    }
    _recorder.add(std::string("trigger ") + key);
    return send(_out, std::string("trigger ") + key);
}

// ---- the client's packets

void SetupService::pace(const Packet& packet) {
    // Runs on the connection's thread, so while this loops no further packet is handled. The
    // switch is read anew each round, so clearing it lets the connection go on.
    while (_recorder.switches().stall) {
        {
            std::lock_guard lock(_floodMutex);
            if (_closing) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStallStepMs));
    }
    const auto rate = _recorder.switches().slowReaderBps;
    if (!rate || *rate <= 0) {
        // Zero marks that no measurement is running, so the next packet read under a rate sets a
        // new start time.
        _readBytes = 0;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (_readBytes == 0) {
        _readStart = now;
    }
    _readBytes += static_cast<std::uint64_t>(Packet::kHeaderSize + packet.payloadLength());
    // The deadline is measured from the first packet, not from the previous one, so waits do not
    // add up their errors. At a rate of 1000 bytes per second, two packets of 500 bytes, header
    // included, are due 0.5 s and 1 s after the start. A client that has paused is behind its
    // deadline and goes through without waiting until its total catches up.
    const auto due =
        _readStart + std::chrono::microseconds(_readBytes * 1'000'000 / static_cast<std::uint64_t>(*rate));
    std::unique_lock lock(_floodMutex);
    _floodWake.wait_until(lock, due, [&] { return _closing; });
}

// Pacing comes before dispatch, so a slow or stalled recorder also answers late. Types that
// dispatch() does not know are paced too, but they set off no notice or fin.
bool SetupService::handle(IServiceLink& link, Packet& packet) {
    pace(packet);
    const std::uint16_t type = packet.type();
    const bool known = dispatch(link, packet);
    if (known) {
        afterPacket(link, type);
    }
    return known;
}

bool SetupService::dispatch(IServiceLink& link, Packet& packet) {
    switch (packet.type()) {
        case wire::kInput:
            input(packet);
            return true;
        case wire::kPackageInfo:
            packageInfo(packet);
            return true;
        case wire::kPackageChunk:
            packageChunk(packet);
            return true;
        case wire::kPackageDone:
            packageDone(packet);
            return true;
        case wire::kTitles: {
            // Parsed before the lock and the assignment, so a packet that makes the reader throw
            // leaves the stored titles as they were.
            const wire::Titles titles = wire::readTitles(packet);
            {
                std::lock_guard lock(_recorder._mutex);
                _recorder._titles = titles;
            }
            _recorder.add("782 count=" + std::to_string(titles.head[1]) + " first=" + titles.names[0]);
            link.note("titles stored");
            return true;
        }
        // The transfer types serve both directions: a get from the client starts an export, while
        // the same type sent by trigger 'I' asks the client for an import.
        case wire::kTransferGet:
            exportFile(packet.getInt());
            return true;
        case wire::kTransferStart:
            importStart(packet.getInt());
            return true;
        case wire::kTransferData:
            importData(packet);
            return true;
        case wire::kTransferFeedback:
            _recorder.add("1027 feedback=" + std::to_string(packet.getInt()));
            return true;
        case wire::kSetupInfo:
            _recorder.add("769");
            return true;
        default:
            return false;
    }
}

// Runs after dispatch(), so the notice and the fin follow whatever reply the packet got, the
// notice first if both are set. They are sent again whenever a packet of the chosen type comes in.
void SetupService::afterPacket(IServiceLink& /*link*/, std::uint16_t type) {
    const SetupSwitches switches = _recorder.switches();
    std::lock_guard lock(_sendMutex);
    if (switches.noticeAfter && *switches.noticeAfter == type) {
        wire::writeEmpty(_out, switches.notice);
        _recorder.add("notice " + std::to_string(switches.notice));
        send(_out, "notice");
    }
    if (switches.finAfter && *switches.finAfter == type) {
        writeFin(_out, 0, "setup", 0);
        _recorder.add("fin");
        send(_out, "fin");
    }
}

void SetupService::input(Packet& packet) {
    const wire::Input in = wire::readInput(packet);
    if (in.kind == 1) {
        _recorder.add("input key action=" + std::to_string(in.action) +
                      " code=" + std::to_string(in.keyCode) + " char=" + std::to_string(in.character));
        sendTile(0);
        // The character doubles as a trigger key, so typing 'U' in the client has the effect of
        // trigger('U'). The range keeps the cast to char from changing the value.
        if (in.character > 0 && in.character < 128) {
            trigger(static_cast<char>(in.character));
        }
    } else if (in.kind == 2) {
        _recorder.add("input mouse action=" + std::to_string(in.action) +
                      " button=" + std::to_string(in.button) + " x=" + std::to_string(in.x) +
                      " y=" + std::to_string(in.y));
        const auto& tiles = _recorder.options().tiles;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const ScreenTile& tile = tiles[i];
            // The right and bottom edges belong to the next tile: with tiles 100 wide, x = 99 hits
            // the first and x = 100 the second. A negative coordinate turns into a huge unsigned
            // number and so falls outside the tiles of any ordinary screen.
            if (static_cast<std::uint32_t>(in.x) >= tile.x &&
                static_cast<std::uint32_t>(in.x) < tile.x + tile.width &&
                static_cast<std::uint32_t>(in.y) >= tile.y &&
                static_cast<std::uint32_t>(in.y) < tile.y + tile.height) {
                sendTile(i);
                break;
            }
        }
    } else {
        _recorder.add("input kind=" + std::to_string(in.kind));
    }
}

// The forced result replaces the computed one before the log line is written, so the log shows
// what the client is sent. Locks _sendMutex itself, so callers must not hold it.
void SetupService::sendResult(std::uint32_t code, std::uint32_t extra) {
    if (const auto forced = _recorder.switches().forcedResult) {
        code = forced->first;
        extra = forced->second;
    }
    _recorder.add("781 code=" + std::to_string(code) + " extra=" + std::to_string(extra));
    std::lock_guard lock(_sendMutex);
    wire::writeUpgradeResult(_out, code, extra);
    send(_out, "upgrade result");
}

void SetupService::packageInfo(Packet& packet) {
    const std::uint32_t infoLength = packet.getInt();
    const std::uint32_t size = packet.getInt();
    _recorder.add("778 info=" + std::to_string(infoLength) + " size=" + std::to_string(size));
    // A second announcement during an upload is refused and leaves the running one untouched.
    // _upgrade needs no lock, as it is used on the connection's thread alone.
    if (_upgrade.running) {
        sendResult(kResultUpgrading, 0);
        return;
    }
    _upgrade = Upgrade{};
    _upgrade.running = true;
    _upgrade.infoLength = infoLength;
    _upgrade.declared = size;
    std::lock_guard lock(_sendMutex);
    wire::writeWord(_out, wire::kStatus, 100);
    send(_out, "upgrade info taken");
}

void SetupService::packageChunk(Packet& packet) {
    const std::uint32_t index = packet.getInt();
    const std::uint32_t size = packet.getInt();
    _recorder.add("779 index=" + std::to_string(index) + " size=" + std::to_string(size));
    if (!_upgrade.running) {
        return;
    }
    // Chunks must come in sequence and lie wholly within their packet. A violation sends nothing
    // back: broken stays set for the rest of the upload, and packageDone() reports it.
    if (index != _upgrade.nextIndex || size > kLargestChunk ||
        size > static_cast<std::uint32_t>(packet.remaining())) {
        _upgrade.broken = true;
        return;
    }
    // The package header is all the recorder checks of the contents.
    const std::size_t wanted =
        std::min<std::size_t>(size, network::upgrade::kHeaderSize - _upgrade.head.size());
    _upgrade.head.insert(_upgrade.head.end(), packet.current(), packet.current() + wanted);
    _upgrade.received += size;
    ++_upgrade.nextIndex;
}

void SetupService::packageDone(Packet& packet) {
    const std::uint32_t lastIndex = packet.getInt();
    const std::uint32_t total = packet.getInt();
    _recorder.add("780 last=" + std::to_string(lastIndex) + " total=" + std::to_string(total));
    if (!_upgrade.running) {
        return;
    }
    // Copied and cleared before the checks, so the next upload can start whatever the outcome of
    // this one.
    const Upgrade upgrade = _upgrade;
    _upgrade = Upgrade{};
    // Indexes count from 0: after three chunks the last is 2. With no chunks at all the client is
    // expected to name 0.
    const std::uint32_t expectedLast = upgrade.nextIndex > 0 ? upgrade.nextIndex - 1 : 0;
    const SetupOptions& options = _recorder.options();
    // The transfer is judged before the contents: a lost chunk or a wrong total gives a read
    // failure, even if the header would have been refused as well.
    if (upgrade.broken || lastIndex != expectedLast || total != upgrade.received ||
        total != upgrade.declared) {
        sendResult(kResultReadFailed, 0);
        return;
    }
    const auto code = network::upgrade::readCode(upgrade.head);
    if (upgrade.infoLength != options.packageInfoLength || !code || *code != options.packageCode) {
        sendResult(kResultInvalidPackage, 0);
        return;
    }
    sendResult(0, 0);
}

void SetupService::exportFile(std::uint32_t kind) {
    // Keeps the kind within what exportContent() is asked for. A refused request is logged but
    // gets no answer.
    if (kind > 2) {
        _recorder.add("1024 kind=" + std::to_string(kind) + " refused");
        return;
    }
    const std::vector<std::uint8_t> content = _recorder.exportContent(static_cast<int>(kind));
    // Held for the whole export, so tiles, triggers and notices cannot slip in between the size
    // and the last block.
    std::lock_guard lock(_sendMutex);
    wire::writeWord(_out, wire::kTransferStart, static_cast<std::uint32_t>(content.size()));
    send(_out, "export size");
    std::size_t at = 0;
    int blocks = 0;
    // The body runs at least once, so an empty file still sends one block of no bytes marked last.
    // Content of two and a half blocks goes out as three, and exactly two blocks as two, with no
    // empty one after them.
    do {
        const std::size_t length = std::min<std::size_t>(kExportBlock, content.size() - at);
        const bool last = at + length == content.size();
        wire::writeFileData(_out, std::span<const std::uint8_t>(content.data() + at, length), last);
        send(_out, last ? "export last block" : "export block");
        at += length;
        ++blocks;
    } while (at < content.size());
    // Logged after the last block has been handed to the link, so waiting for this line means
    // waiting for the whole export.
    _recorder.add("1024 kind=" + std::to_string(kind) + " size=" + std::to_string(content.size()) +
                  " blocks=" + std::to_string(blocks));
}

void SetupService::importStart(std::uint32_t size) {
    std::string line = "1025 size=" + std::to_string(size);
    {
        std::lock_guard lock(_recorder._mutex);
        // A size is accepted once per trigger 'I'; accepting it leaves "requested", so a repeated
        // one is ignored. The state belongs to the recorder, so it is shared by its connections.
        if (_recorder._importState != "requested") {
            line += " ignored (no import requested)";
        } else {
            _recorder._importAnnounced = size;
            _recorder._imported.clear();
            // Nothing is due: only a block marked last can end it now.
            _recorder._importState = size == 0 ? "awaiting last block" : "receiving";
        }
    }
    _recorder.add(line);
    if (size == 0 && importState() == "awaiting last block") {
        _recorder.add("import awaiting last block");
    }
}

std::string SetupService::importState() const {
    return _recorder.importState();
}

// Blocks are collected until one is marked last, and that one alone brings the feedback: 0 when
// the total equals the announced size, 1 otherwise. With 1000 announced, 600 and then 400 unmarked
// bytes give "awaiting last block", and an empty last block gives "complete". A last mark already
// on the 600 gives "mismatch". Either end state ignores further blocks until the next trigger 'I'.
void SetupService::importData(Packet& packet) {
    const wire::FileData data = wire::readFileData(packet);
    std::string line = "1026 size=" + std::to_string(data.size) + " last=" + (data.last ? "1" : "0");
    std::optional<std::uint32_t> feedback;
    bool awaiting = false;
    {
        std::lock_guard lock(_recorder._mutex);
        // A reference into the shared state, so it is used under this lock only; the log lines and
        // the feedback follow after it is released.
        std::string& state = _recorder._importState;
        if (state != "receiving" && state != "awaiting last block") {
            line += " ignored (no import running)";
        } else {
            _recorder._imported.insert(_recorder._imported.end(), data.bytes.begin(), data.bytes.end());
            const bool whole = _recorder._imported.size() == _recorder._importAnnounced;
            if (data.last) {
                feedback = whole ? 0u : 1u;
                state = whole ? "complete" : "mismatch";
            } else if (_recorder._imported.size() >= _recorder._importAnnounced && state == "receiving") {
                state = "awaiting last block";
                awaiting = true;
            }
        }
    }
    _recorder.add(line);
    if (awaiting) {
        _recorder.add("import awaiting last block");
    }
    if (feedback) {
        _recorder.add("import " + importState() + " feedback=" + std::to_string(*feedback));
        std::lock_guard lock(_sendMutex);
        wire::writeWord(_out, wire::kTransferFeedback, *feedback);
        send(_out, "import feedback");
    }
}

}  // namespace recsim
