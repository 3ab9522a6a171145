/*
 * Drives one setup session with a recorder from login to result, on the caller's thread, and
 * prints what happens. One class sends keys, files and requests through the client; the other
 * receives the client's messages while the first pumps the UI loop. They meet in the message
 * counts and last values: a step notes a count, sends its request, then pumps until the count has
 * grown. One deadline, set at construction, bounds the waits, and a disconnect ends them too. The
 * exit code is 0 when the requested steps succeeded and the session is still logged in, otherwise
 * 1.
 */
#include "tools/netprobe/SetupProbe.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "foundation/Exception.h"
#include "foundation/File.h"
#include "network/protocol/setup/FileTransferSender.h"
#include "network/protocol/setup/SetupClient.h"
#include "network/protocol/setup/UpgradePackage.h"
#include "network/protocol/setup/UpgradeSender.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"

namespace netprobe {

using namespace network;
using Clock = std::chrono::steady_clock;

namespace {

// The control's window as far as the probe needs it: prints every message, writes an export.
class ProbeWindow final : public platform::IUiMessageHandler {
public:
    explicit ProbeWindow(std::FILE* out) : _out(out) {}

    // Runs inside the loop's pumpOne, so the state set here is what the waiting step sees when its
    // condition is tested next. The value and count are recorded before the switch, so a wait
    // works even for a message that has no case of its own.
    void handleMessage(platform::UiMessage& m) override {
        last[m.id] = m.lParam;
        ++counts[m.id];
        // Messages are printed by their offset from kWmUser; the switch itself compares the full
        // id.
        const auto id = m.id - platform::kWmUser;
        switch (m.id) {
            case kSetupLoggedIn:
                std::fprintf(_out, "%u logged in (handle %ld)\n", id, static_cast<long>(m.wParam));
                break;
            case kSetupDisconnected:
                std::fprintf(_out, "%u disconnected, reason %ld\n", id, static_cast<long>(m.lParam));
                break;
            case kSetupScreenInfo: {
                const auto& info = *reinterpret_cast<const ScreenInfo*>(m.lParam);
                std::fprintf(_out, "%u screen %ux%u\n", id, info.width(), info.height());
                break;
            }
            case kSetupScreenImage: {
                // For this message lParam carries the address of the tile, not a number, so it is
                // read here and not through the stored last value.
                const auto& image = *reinterpret_cast<const ScreenImage*>(m.lParam);
                std::fprintf(_out, "%u tile at %u,%u: %u bytes (%s)\n", id, image.x, image.y, image.length,
                             image.protocol.data());
                break;
            }
            case kSetupUpgradeReady: {
                const auto& ready = *m.payloadAs<UpgradeReady>();
                // Kept because upgrade() hands this value to the sender after the wait has
                // returned.
                readyValue = ready.value;
                std::fprintf(_out, "%u upgrade ready: kind %u%s, text \"%s\", info length %u\n", id,
                             ready.kind, ready.kind == 2 ? " (little-endian)" : "", ready.text.data(),
                             ready.value);
                break;
            }
            // Both results pack two numbers into lParam: the low 16 bits are the code, the rest
            // the extra value. 0x00020001 prints code 1, extra 2.
            case kSetupUpgradeSucceeded:
            case kSetupUpgradeFailed:
                std::fprintf(_out, "%u upgrade result: code %ld, extra %ld\n", id,
                             static_cast<long>(m.lParam & 0xFFFF), static_cast<long>(m.lParam >> 16));
                break;
            case kSetupTitles: {
                const auto& titles = *m.payloadAs<TitleInfo>();
                std::fprintf(_out, "%u titles: %d in use\n", id, titles.count());
                break;
            }
            case kSetupStatus:
                std::fprintf(_out, "%u status %ld\n", id, static_cast<long>(m.lParam));
                break;
            case kSetupImportRequest:
                std::fprintf(_out, "%u import request %ld\n", id, static_cast<long>(m.lParam));
                break;
            case kSetupExportSize:
                std::fprintf(_out, "%u export size %ld\n", id, static_cast<long>(m.lParam));
                // The size message starts a new export: the file must be open before the first
                // data block is written.
                openExport();
                break;
            case kSetupExportData:
                exportBlock(static_cast<int>(m.wParam), *reinterpret_cast<const FileTransferData*>(m.lParam));
                break;
            case kSetupRecorderFeedback:
                std::fprintf(_out, "%u recorder feedback %ld\n", id, static_cast<long>(m.lParam));
                break;
            default:
                std::fprintf(_out, "%u\n", id);
                break;
        }
        // Flushed after each message, so the output is complete up to here even if a later step
        // hangs or the process ends abruptly.
        std::fflush(_out);
    }

    SetupClient* client = nullptr;
    std::string exportPath;
    // Latest lParam by message id. Read it back just for messages whose lParam is a plain number,
    // such as the status and the recorder feedback.
    std::map<std::uint32_t, std::intptr_t> last;
    // Messages received by id since the start, never reset. Reading an id not yet seen inserts 0,
    // so a baseline can be taken before the first message arrives.
    std::map<std::uint32_t, int> counts;
    std::uint32_t readyValue = 0;
    // Empty while an export is running; set when its last block has been handled, which is what
    // exportFile() waits for.
    std::optional<std::uint32_t> exportFeedback;

private:
    // Replaces an existing file of that name. A failure is remembered instead of thrown, since
    // this runs within message handling; the blocks still arrive and the last one reports the
    // failure to the recorder.
    void openExport() {
        _failed = false;
        _written = 0;
        try {
            if (foundation::File::exists(exportPath.c_str())) {
                foundation::File::remove(exportPath.c_str());
            }
            _file.open(exportPath.c_str(), foundation::File::kWrite | foundation::File::kCreateNew);
        } catch (const foundation::Exception& e) {
            std::fprintf(_out, "cannot create %s: %s\n", exportPath.c_str(), e.getMessage());
            _failed = true;
        }
    }
    void exportBlock(int handle, const FileTransferData& data) {
        std::fprintf(_out, "%u export block %u bytes%s\n", kSetupExportData - platform::kWmUser, data.size,
                     data.last != 0 ? ", last" : "");
        try {
            // After a failure further blocks are dropped, so the file gets no data past a gap. An
            // empty block writes nothing but may still be the last.
            if (!_failed && data.size > 0) {
                _written += _file.write(data.data, data.size);
            }
        } catch (const foundation::Exception& e) {
            std::fprintf(_out, "cannot write %s: %s\n", exportPath.c_str(), e.getMessage());
            _failed = true;
        }
        // The recorder gets one feedback per export, sent after the file is closed, on the handle
        // the block came with.
        if (data.last != 0) {
            _file.close();
            exportFeedback = _failed ? kFeedbackWriteFailed : kFeedbackWritten;
            client->sendFileTransferFeedBack(handle, *exportFeedback);
            std::fprintf(_out, "export written: %zu bytes to %s; feedback %u sent\n", _written,
                         exportPath.c_str(), *exportFeedback);
        }
    }

    std::FILE* _out;
    foundation::File _file;
    bool _failed = false;
    std::size_t _written = 0;
};

// Runs the steps of one session in a fixed order: login, keys, upgrade, export, import. It keeps a
// reference to the options, which must outlive it.
class Probe {
public:
    // The clock starts here, so connecting counts against the allowed seconds, and all steps share
    // what is left.
    Probe(const SetupOptions& options, std::FILE* out)
        : _options(options),
          _out(out),
          _deadline(Clock::now() + std::chrono::seconds(options.seconds)),
          _window(out) {}

    int run() {
        // The handler and its client pointer are in place before the client starts, because an
        // export block handled by the window sends its feedback through that pointer.
        _loop.setHandler(&_window);
        SelectDispatcher dispatcher(64, 0, "Setup Dispatcher", 1);
        SetupClient client(_loop, dispatcher);
        _window.client = &client;
        client.start();
        _client = &client;
        int result = exchange();
        // Stop first, then drain: messages still queued are printed while the window and client
        // exist, and the handler is detached last. A wait of 0 ends the drain as soon as the queue
        // is empty.
        client.stop();
        while (_loop.pumpOne(std::chrono::milliseconds(0))) {
        }
        _loop.setHandler(nullptr);
        return result;
    }

private:
    int exchange() {
        _handle = _client->connect(_options.target, nullptr);
        // A negative handle means there is no session to wait for, so the pumping is skipped.
        if (_handle < 0 || !pumpFor(kSetupLoggedIn)) {
            std::fprintf(_out, "no login\n");
            return 1;
        }
        // Logged in is ready: a recorder need not show a screen first, and one that keeps its
        // screen moving never falls quiet.
        bool ok = true;
        for (char c : _options.inputs) {
            // A key counts once it has left the send queue: one still queued when the session
            // ends is lost with the queue.
            _client->sendNetworkInput(NetworkInput::key(0, 0, static_cast<std::uint8_t>(c)));
            // An empty queue takes one message of its capacity less the 4 bytes of its length.
            constexpr int kLengthPrefix = 4;
            // With a capacity of 1000, an empty queue shows 996 free and 996 + 4 reaches 1000;
            // with 50 bytes queued, 946 + 4 does not, and pumping goes on.
            const bool sent =
                pumpUntil([&] {
                    return _client->isLoggedIn() &&
                           _client->freeSpace(_handle) + kLengthPrefix >= _client->capacity(_handle);
                }) &&
                _client->isLoggedIn();
            std::fprintf(_out, sent ? "input key '%c'\n" : "input key '%c' not sent\n", c);
            // A key that was not sent makes the result 1 but does not stop the remaining keys from
            // being tried.
            ok = ok && sent;
        }
        if (_options.inputs.empty()) {
            settle();
        }
        try {
            if (_options.upgradePath) {
                // The call stands left of && so that it runs even when an earlier step failed; the
                // export and import below do the same. An exception, however, skips the steps
                // after it.
                ok = upgrade(*_options.upgradePath) && ok;
            }
            if (_options.exportTo) {
                ok = exportFile(_options.exportTo->first, _options.exportTo->second) && ok;
            }
            if (_options.importPath) {
                ok = importFile(*_options.importPath) && ok;
            }
        } catch (const foundation::Exception& e) {
            std::fprintf(_out, "failed: %s: %s\n", e.getName(), e.getMessage());
            ok = false;
        }
        return ok && _client->isLoggedIn() ? 0 : 1;
    }

    bool upgrade(const std::string& path) {
        foundation::File package(path.c_str(), foundation::File::kRead);
        std::uint8_t header[upgrade::kHeaderSize] = {};
        const std::size_t read = package.read(header, sizeof header);
        // Only the bytes actually read are passed on, as the package may be shorter than a header.
        const auto code = upgrade::readCode(std::span<const std::uint8_t>(header, read));
        std::fprintf(_out, "package %s: %llu bytes, code %s\n", path.c_str(),
                     static_cast<unsigned long long>(package.size()), code ? code->c_str() : "(none)");
        // Taken before the key is sent, so a ready message from earlier in the session does not
        // satisfy the wait.
        const int before = _window.counts[kSetupUpgradeReady];
        _client->sendNetworkInput(NetworkInput::key(0, 0, 'U'));
        if (!pumpFor(kSetupUpgradeReady, before + 1)) {
            std::fprintf(_out, "no upgrade ready\n");
            return false;
        }
        // Both baselines precede the sending, because the sender is given the loop and a result
        // may be handled before it returns. With 0 successes and 1 failure before, results is 1; a
        // new success makes the sum 2 and the success count 1, so done is true.
        const int succeeded = _window.counts[kSetupUpgradeSucceeded];
        const int results = succeeded + _window.counts[kSetupUpgradeFailed];
        const std::uint32_t chunks = UpgradeSender(*_client, _loop).send(package, _window.readyValue);
        if (!_client->isLoggedIn()) {
            // The sender stopped at the first chunk it could not send: nothing more went out.
            std::fprintf(_out, "upgrade did not complete: the session ended while sending\n");
            return false;
        }
        std::fprintf(_out, "chunks %u\n", chunks);
        if (!pumpUntil([&] {
                return _window.counts[kSetupUpgradeSucceeded] + _window.counts[kSetupUpgradeFailed] > results;
            })) {
            std::fprintf(_out, "no upgrade result\n");
            return false;
        }
        const bool done = _window.counts[kSetupUpgradeSucceeded] > succeeded;
        std::fprintf(_out, done ? "upgrade completed\n" : "upgrade failed\n");
        return done;
    }

    // The kind picks the key to send and must be 0 to 2: kind 1 sends 'C'. The recorder answers
    // with a status, and the request is built from that status, not from the kind.
    bool exportFile(int kind, const std::string& path) {
        _window.exportPath = path;
        _window.exportFeedback.reset();
        const int before = _window.counts[kSetupStatus];
        _client->sendNetworkInput(NetworkInput::key(0, 0, static_cast<std::uint8_t>("ECX"[kind])));
        if (!pumpFor(kSetupStatus, before + 1)) {
            std::fprintf(_out, "no export notice\n");
            return false;
        }
        const auto status = _window.last[kSetupStatus];
        if (status < 101 || status > 103) {
            std::fprintf(_out, "status %ld is no export notice\n", static_cast<long>(status));
            return false;
        }
        // Statuses 101 to 103 map to requests 0 to 2, so 102 asks for 1. From here the window
        // writes the file while this method pumps.
        _client->sendFileTransferGet(_handle, static_cast<std::uint32_t>(status - 101));
        if (!pumpUntil([&] { return _window.exportFeedback.has_value(); })) {
            std::fprintf(_out, "the export did not end\n");
            return false;
        }
        return *_window.exportFeedback == kFeedbackWritten;
    }

    bool importFile(const std::string& path) {
        const int before = _window.counts[kSetupImportRequest];
        _client->sendNetworkInput(NetworkInput::key(0, 0, 'I'));
        if (!pumpFor(kSetupImportRequest, before + 1)) {
            std::fprintf(_out, "no import request\n");
            return false;
        }
        foundation::File file(path.c_str(), foundation::File::kRead);
        // Counted before sending, so feedback that arrives during the transfer is not missed.
        const int feedbacks = _window.counts[kSetupRecorderFeedback];
        std::uint32_t blocks = 0;
        try {
            blocks = FileTransferSender(*_client).send(file);
        } catch (const foundation::Exception& e) {
            std::fprintf(_out, "import failed: %s\n", e.getMessage());
            // Tells the recorder that the transfer broke off; no answer is awaited after that.
            _client->sendFileTransferFeedBack(_handle, kFeedbackReadFailed);
            return false;
        }
        std::fprintf(_out, "import sent: %llu bytes in %u blocks\n",
                     static_cast<unsigned long long>(file.size()), blocks);
        if (!pumpFor(kSetupRecorderFeedback, feedbacks + 1)) {
            std::fprintf(_out, "no feedback from the recorder\n");
            return false;
        }
        const auto feedback = _window.last[kSetupRecorderFeedback];
        std::fprintf(_out, "feedback %ld\n", static_cast<long>(feedback));
        return feedback == 0;
    }

    // Tests the condition before the deadline, so one already met succeeds even when time is up.
    // Once a disconnect has been counted, an unmet condition no longer waits.
    bool pumpUntil(const std::function<bool()>& condition) {
        while (!condition()) {
            if (Clock::now() > _deadline || _window.counts[kSetupDisconnected] > 0) {
                return condition();
            }
            // The short wait lets conditions that change without a message, such as the free space
            // of the send queue, be tested again, and keeps the deadline check running.
            _loop.pumpOne(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The count is a total since the start, not a number of new messages: to wait for a new one,
    // pass the earlier count plus 1.
    bool pumpFor(std::uint32_t id, int count = 1) {
        return pumpUntil([&] { return _window.counts[id] >= count; });
    }
    // Pumps until nothing has come for a moment (the tiles of a screen).
    void settle() {
        while (Clock::now() < _deadline && _loop.pumpOne(std::chrono::milliseconds(200))) {
        }
    }

    const SetupOptions& _options;
    std::FILE* _out;
    Clock::time_point _deadline;
    platform::HeadlessUiLoop _loop;
    ProbeWindow _window;
    SetupClient* _client = nullptr;
    // Below zero until connect() has given a session.
    int _handle = -1;
};

}  // namespace

int runSetupProbe(const SetupOptions& options, std::FILE* out) {
    return Probe(options, out).run();
}

}  // namespace netprobe
