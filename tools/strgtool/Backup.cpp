// strgtool backup: an Annex-B stream written through the storage-format backup output, as the
// control writes a played-back stretch, with optional audio and text-in lines and a manifest
// of what was sent.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/OndrelBackupAgent.h"
#include "foundation/DateTime.h"
#include "foundation/Formatable.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "tools/recsim/H264Stream.h"
#include "tools/strgtool/Commands.h"
#include "tools/strgtool/RecordedVideo.h"
#include "tools/strgworkload/Manifest.h"

namespace strgtool {

namespace {

// Packs an H.264 stream into a new backup container and keeps a list of what went in. The options
// are parsed, the stream is loaded and the agent opened; BackupRun then walks the units in order
// and sends, for each, the audio due by its time, the unit itself and the text lines due after it.
// A record's ID is read back from the container right after its write, so writing and noting must
// stay paired and in that order. The manifest is saved even when the agent refuses a record, and
// the container is then aborted, otherwise finished.
constexpr std::size_t kBackupAudioSize = 320;
// 320 bytes every 40 ms make 8000 bytes a second. The block number in the test pattern is the time
// divided by this step.
constexpr std::int64_t kBackupAudioStepMs = 40;
// Dates are this start plus the whole seconds of stream time, so they depend on the input and not
// on the clock of the run.
const foundation::DateTime kBackupStart(2026, 12, 14, 12, 0, 0);

struct BackupOptions {
    std::string input;
    std::string output;
    int camera = 0;
    // Zero or less takes the rate from the stream, or 30 when the stream names none.
    double fps = 0;
    bool audio = false;
    // The total for the whole stream, not a number per frame.
    int textIns = 0;
    // In the order of the --counts list V,A,O,S,L; backup() maps them by position to camera,
    // audio, third, sensor and alarm counts.
    std::array<int, 5> counts = {1, 1, 0, 0, 0};
    std::string manifest;
};

// Expects only the subcommand's own arguments, so reading starts at index 0. An option that lacks
// its value matches none of the value branches and ends in the "--" branch, which refuses the
// command line. A repeated option overwrites the earlier one.
bool parseBackupOptions(int argc, char** argv, BackupOptions& options) {
    std::vector<std::string> positional;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--add-audio") {
            options.audio = true;
        } else if (argument == "--camera" && hasValue) {
            options.camera = std::atoi(argv[++i]);
        } else if (argument == "--fps" && hasValue) {
            options.fps = std::atof(argv[++i]);
        } else if (argument == "--add-text-in" && hasValue) {
            options.textIns = std::atoi(argv[++i]);
        } else if (argument == "--manifest" && hasValue) {
            options.manifest = argv[++i];
        } else if (argument == "--counts" && hasValue) {
            const std::string list = argv[++i];
            std::size_t at = 0;
            // A short list leaves the remaining defaults alone: "4,2" gives 4,2,0,0,0 and "4"
            // gives 4,1,0,0,0. atoi stops at the comma, so each round reads one number; an empty
            // place reads as 0, and numbers after the fifth are ignored.
            for (int& count : options.counts) {
                count = std::atoi(list.c_str() + at);
                at = list.find(',', at);
                if (at == std::string::npos) {
                    break;
                }
                ++at;
            }
        } else if (argument.starts_with("--")) {
            return false;
        } else {
            positional.emplace_back(argument);
        }
    }
    // The camera becomes a bit of a 32-bit mask, so 31 is the highest number that can be shifted
    // in.
    if (positional.size() != 2 || options.camera < 0 || options.camera > 31 || options.textIns < 0) {
        return false;
    }
    options.input = positional[0];
    options.output = positional[1];
    return true;
}

// Sends the stream, its audio and its lines to the agent; false at the first refusal.
class BackupRun {
public:
    // Options, stream and agent are held by reference and must outlive the run. The agent has to
    // be open before run() is called.
    BackupRun(const BackupOptions& options, const recsim::H264Stream& stream,
              velmora::OndrelBackupAgent& agent)
        : _options(options), _stream(stream), _agent(agent), _mask(1u << options.camera) {
        const auto& info = stream.info();
        // A rate of 30000/1001 gives about 29.97. The denominator is raised to at least 1, so 25/0
        // counts as 25 instead of dividing by zero.
        _fps = options.fps > 0
                   ? options.fps
                   : (info.rateNumerator > 0 ? double(info.rateNumerator) / std::max(info.rateDenominator, 1)
                                             : 30.0);
    }

    // The manifest of what the container took.
    void writeManifest() const {
        if (!_options.manifest.empty()) {
            std::ofstream out(_options.manifest);
            _manifest.write(out);
        }
    }

    // Audio goes before the video of the same moment and lines go after it, which sets the order
    // of their IDs in the container. An empty stream skips the loop, so the division by the unit
    // count never meets a zero, and the run counts as sent.
    bool run() {
        const std::size_t units = _stream.unitCount();
        for (std::size_t i = 0; i < units; ++i) {
            // Computed from the index instead of adding a rounded step, so the error does not
            // build up: at 30 fps units 1, 2 and 3 fall at 33, 66 and 100 ms.
            const std::int64_t ms = static_cast<std::int64_t>(static_cast<double>(i) * 1000.0 / _fps);
            if (_options.audio && !sendAudioUpTo(ms)) {
                return false;
            }
            if (!sendVideo(i, ms)) {
                return false;
            }
            // Lines spread evenly over the stream.
            const auto linesDue =
                static_cast<int>((i + 1) * static_cast<std::size_t>(_options.textIns) / units);
            // With 3 lines over 10 units, one falls due after each of units 3, 6 and 9, counted
            // from 0. More lines than units make several due at once: 5 lines over 2 units go out
            // as 2 and then 3. At the last unit the due count equals the total, so none is left
            // over.
            while (_lines < linesDue) {
                if (!sendLine(ms)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    // Sends each block not yet sent whose time is at or before ms. The position is kept between
    // calls: at 10 fps the first call sends block 0 and the second, at 100 ms, sends those at 40
    // and 80.
    bool sendAudioUpTo(std::int64_t ms) {
        // The samples, then the voice codec codes a recorder sends behind them.
        const std::vector<std::uint8_t> area = recordedAudioExtension();
        std::vector<std::uint8_t> payload(kBackupAudioSize + area.size());
        std::copy(area.begin(), area.end(), payload.begin() + kBackupAudioSize);
        // A view into the payload, not a copy: it shows the bytes of the current block after each
        // refill. The payload must not be resized while it is in use.
        const std::span<const std::uint8_t> samples(payload.data(), kBackupAudioSize);
        for (; _nextAudioMs <= ms; _nextAudioMs += kBackupAudioStepMs) {
            for (std::size_t b = 0; b < kBackupAudioSize; ++b) {
                // Each block starts 7 higher than the one before, modulo 256, so neighbouring
                // blocks differ and so do their bytes in the manifest hash. Block 1 starts at 7,
                // block 37 at 3 (259 - 256).
                payload[b] = static_cast<std::uint8_t>(_nextAudioMs / kBackupAudioStepMs * 7 + b);
            }
            codec::MediaFrame frame;
            frame.setKind(codec::MediaFrame::kAudio);
            frame.setChannelMask(foundation::BitMask32(_mask));
            frame.setSecondMask(foundation::BitMask32(_mask));
            // Counts the samples only; the codes behind them in the same buffer are declared by
            // the extension length.
            frame.setDataSize(kBackupAudioSize);
            frame.setExtensionLength(static_cast<std::uint32_t>(area.size()));
            // The date holds whole seconds and the timestamp the milliseconds: the block at 1040
            // ms is dated one second after the start and stamped 1040.
            frame.setDateTime(kBackupStart.plusSeconds(_nextAudioMs / 1000));
            frame.setTimescale(1000);
            frame.setTimestamp(static_cast<std::uint64_t>(_nextAudioMs));
            frame.setData(payload.data());
            // Taken before the write, because a successful answer alone does not tell whether the
            // container stored the block; a changed ID does. run() sends the block at 0 ms ahead
            // of unit 0, so this case comes up at the start.
            const std::uint64_t before = _agent.container().currentTimelineId();
            if (!_agent.write(frame)) {
                return false;
            }
            // Audio before the first video has no video to follow and is not kept.
            if (_agent.container().currentTimelineId() != before) {
                note(false, frame, samples);
            }
        }
        return true;
    }

    bool sendVideo(std::size_t index, std::int64_t ms) {
        const auto unit = _stream.unitBytes(index);
        // The coded unit, then the extension area a recorder sends: the camera's title and the
        // codec codes.
        foundation::FormatableString title;
        // Titles count from 1, so camera 0 is CAM1.
        title.format("CAM%d", _options.camera + 1);
        const std::vector<std::uint8_t> area = recordedVideoExtension(title.str());
        const std::size_t areaSize = area.size();
        // Unit and extension must lie in one buffer, as the frame gets a single data pointer and
        // two lengths. The buffer lives until the write has returned.
        std::vector<std::uint8_t> payload(unit.begin(), unit.end());
        payload.insert(payload.end(), area.begin(), area.end());

        codec::MediaFrame frame;
        frame.setKind(codec::MediaFrame::kVideo);
        // The header carries the frame's index in its group (0 at a key frame) and the group.
        if (_stream.unit(index).key || index == 0) {
            // Unit 0 opens a group even if it is no key frame, so group numbers start at 1. With
            // key frames at 0 and 30, unit 31 is sent with index 1 in group 2.
            _groupStart = index;
            ++_group;
        }
        frame.setFrameType(static_cast<std::uint16_t>(index - _groupStart));
        frame.setAuxiliary(_group);
        frame.setChannelMask(foundation::BitMask32(_mask));
        frame.setDataSize(static_cast<std::uint32_t>(unit.size()));
        frame.setExtensionLength(static_cast<std::uint32_t>(areaSize));
        frame.setId(index);
        frame.setDateTime(kBackupStart.plusSeconds(ms / 1000));
        frame.setWidth(static_cast<std::uint16_t>(_stream.info().width));
        frame.setHeight(static_cast<std::uint16_t>(_stream.info().height));
        frame.setTimescale(1000);
        frame.setTimestamp(static_cast<std::uint64_t>(ms));
        frame.setData(payload.data());
        if (!_agent.write(frame)) {
            return false;
        }
        note(true, frame, unit);
        return true;
    }

    bool sendLine(std::int64_t ms) {
        codec::TextInFrame line;
        line.setChannelMask(foundation::BitMask32(_mask));
        line.setSecondMask(foundation::BitMask32(_mask));
        line.setId(static_cast<std::uint64_t>(_lines + 1));
        // Text-in device 1: lines without a device are never found by a text search.
        line.setAuxiliary(1);
        line.setDateTime(kBackupStart.plusSeconds(ms / 1000));
        foundation::FormatableString text;
        text.format("LINE %d AMOUNT %lld", _lines, static_cast<long long>(ms));
        line.setText(text.str());
        ++_lines;
        if (!_agent.writeTextIn(line)) {
            return false;
        }
        // The container stamps the line with its own timeline ID.
        _manifest.textIns.push_back(strgworkload::ManifestTextIn{_options.camera, lastId(), line.dateTime(),
                                                                 _agent.container().recordingSectionId(),
                                                                 std::string(line.text())});
        return true;
    }

    // The container's current ID is the one its next record gets, so the last stored record has
    // the one before. This holds only directly after a write the container kept.
    std::uint64_t lastId() const { return _agent.container().currentTimelineId() - 1; }

    // Call it right after the write, before another record moves the ID. The hash and size cover
    // the data handed in, which both callers pass without the extension area.
    void note(bool video, const codec::MediaFrame& frame, std::span<const std::uint8_t> data) {
        _manifest.frames.push_back(strgworkload::ManifestFrame{
            video, _options.camera, lastId(), frame.dateTime(), _agent.container().recordingSectionId(),
            strgworkload::payloadHash(data), static_cast<std::uint32_t>(data.size()), frame.frameType()});
    }

    const BackupOptions& _options;
    const recsim::H264Stream& _stream;
    velmora::OndrelBackupAgent& _agent;
    std::uint32_t _mask;
    double _fps = 30.0;
    // Time of the next block to send, a multiple of the 40 ms step.
    std::int64_t _nextAudioMs = 0;
    int _lines = 0;
    std::size_t _groupStart = 0;
    std::uint32_t _group = 0;
    strgworkload::Manifest _manifest;
};

}  // namespace

// Answers 2 for a bad command line, 1 when the output cannot be made, a record is refused or
// finishing fails, and 0 on success.
int backup(int argc, char** argv) {
    BackupOptions options;
    if (!parseBackupOptions(argc, argv, options)) {
        std::fputs(
            "usage: strgtool backup IN.264 OUT.strg [--camera N] [--fps R] [--add-audio] "
            "[--add-text-in N] [--counts V,A,O,S,L] [--manifest FILE]\n",
            stderr);
        return 2;
    }
    const auto stream = recsim::H264Stream::load(options.input);
    network::RemoteSystemInfo system;
    system.cameraCount = static_cast<std::uint8_t>(options.counts[0]);
    system.audioCount = static_cast<std::uint8_t>(options.counts[1]);
    system.thirdCount = static_cast<std::uint8_t>(options.counts[2]);
    system.sensorCount = static_cast<std::uint8_t>(options.counts[3]);
    system.alarmCount = static_cast<std::uint8_t>(options.counts[4]);
    velmora::OndrelBackupAgent agent;
    agent.setSystemInfo(system);
    if (!agent.open(options.output)) {
        std::fprintf(stderr, "strgtool backup: cannot make %s\n", options.output.c_str());
        return 1;
    }
    BackupRun run(options, *stream, agent);
    const bool sent = run.run();
    // Comes before the result is looked at, so after a refusal the manifest still lists the
    // records taken up to that point.
    run.writeManifest();
    if (!sent) {
        std::fprintf(stderr, "strgtool backup: refused (code %d)\n", agent.failureCode());
        agent.abort();
        return 1;
    }
    if (!agent.finish()) {
        std::fprintf(stderr, "strgtool backup: finishing failed\n");
        return 1;
    }
    std::printf("backed up %zu frames into %s\n", stream->unitCount(), options.output.c_str());
    return 0;
}

}  // namespace strgtool
