#include "tools/recsim/LiveService.h"

#include <algorithm>
#include <array>

#include "tools/recsim/RecorderWire.h"

namespace recsim {

using network::Packet;

namespace {

constexpr auto kIdleWake = std::chrono::milliseconds(50);
// A camera or audio channel this far behind its pace starts its pace again.
constexpr auto kLongestLag = std::chrono::seconds(1);
constexpr auto kAudioPeriod = std::chrono::microseconds(1000000 / kAudioFramesPerSecond);
constexpr std::array<std::uint8_t, 4> kDefaultColor{128, 128, 128, 128};
constexpr std::uint32_t kPtzProtocol = 1;
constexpr std::uint32_t kPtzBaudRate = 9600;
constexpr std::string_view kPtzText = "PELCO-D";
constexpr std::int8_t kStatusVideo = 1;
constexpr std::int8_t kStatusVideoLoss = 3;
constexpr std::int8_t kCovertNone = 1;
constexpr std::uint8_t kStopBusy = 1;
constexpr std::uint8_t kStopFinish = 20;
// Alarm outputs of a simulated recorder, as its system information says.
constexpr int kAlarmOutputs = 4;

std::string maskText(std::uint32_t mask) {
    std::string text;
    for (int i = 0; i < 32; ++i) {
        if ((mask & (1u << i)) != 0) {
            text += text.empty() ? "" : " ";
            text += std::to_string(i);
        }
    }
    return text.empty() ? "none" : text;
}

std::string alarmName(int alarm) {
    return "ALARM" + std::to_string(alarm + 1);
}

}  // namespace

bool cameraHasPtz(int camera, int cameras) {
    return camera >= 0 && camera < cameras && camera % 2 == 0;
}

int audioChannels(int cameras) {
    return std::min(cameras, kAudioInputs);
}

// ---- LiveStreamer ----

const H264Stream& LiveStreamer::streamOf(int camera) const {
    const auto index = static_cast<std::size_t>(camera);
    return index < _context.cameraStreams.size() ? *_context.cameraStreams[index] : *_context.stream;
}

LiveStreamer::LiveStreamer(const LiveContext& context, IServiceLink& link)
    : _context(context), _link(link), _cameras(context.options->cameras) {
    _runs.resize(static_cast<std::size_t>(_cameras));
    for (int camera = 0; camera < _cameras; ++camera) {
        CameraRun& run = _runs[static_cast<std::size_t>(camera)];
        run.title = cameraTitle(camera);
        if (_context.stream) {
            run.position = _context.cameraStreams.empty() ? _context.stream->startUnit(camera, _cameras) : 0;
        }
    }
    _audio.resize(static_cast<std::size_t>(audioChannels(_cameras)));
    if (_context.stream) {
        const StreamInfo& info = _context.stream->info();
        _videoPeriod = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(info.rateDenominator) / info.rateNumerator));
    }
}

LiveStreamer::~LiveStreamer() {
    stop();
}

void LiveStreamer::start() {
    _thread = std::thread([this] { run(); });
}

void LiveStreamer::stop() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
        _changed = true;
    }
    _wake.notify_all();
    if (_thread.joinable()) {
        _thread.join();
    }
}

void LiveStreamer::setVideoMask(std::uint32_t mask) {
    {
        std::lock_guard lock(_mutex);
        _videoMask = mask;
        _changed = true;
    }
    _wake.notify_all();
}

void LiveStreamer::setAudioMask(std::uint32_t mask) {
    {
        std::lock_guard lock(_mutex);
        _audioMask = mask;
        _changed = true;
    }
    _wake.notify_all();
}

void LiveStreamer::run() {
    while (!_stop) {
        refreshScenario();
        const auto now = Clock::now();
        applyMasks(now);
        Clock::time_point wake = now + kIdleWake;
        if (_link.canSend()) {
            runTimer(_motion, _scenario.live.motionEvery, now, wake, &LiveStreamer::fireMotion);
            runTimer(_titles, _scenario.live.titleEvery, now, wake, &LiveStreamer::fireTitle);
            runTimer(_statuses, _scenario.live.statusEvery, now, wake, &LiveStreamer::fireStatus);
            sendAudio(now, wake);
            if (sendVideo(now, wake)) {
                continue;
            }
        }
        std::unique_lock lock(_mutex);
        _wake.wait_until(lock, wake, [this] { return _changed; });
        _changed = false;
    }
}

void LiveStreamer::refreshScenario() {
    const std::uint64_t generation = _context.state->scenarioGeneration();
    if (generation != _scenarioSeen) {
        _scenarioSeen = generation;
        _scenario = _context.scenario();
    }
}

void LiveStreamer::applyMasks(Clock::time_point now) {
    const std::uint32_t video = _context.stream ? _videoMask.load() : 0;
    if (video != _videoApplied) {
        for (int camera = 0; camera < _cameras; ++camera) {
            CameraRun& run = _runs[static_cast<std::size_t>(camera)];
            const bool wanted = (video & (1u << camera)) != 0;
            if (wanted && !run.on) {
                run.on = true;
                // A restarted camera goes on from its next key frame, so that a decoder can
                // start again; cameras are spread over one frame period.
                if (run.started) {
                    run.position = streamOf(camera).nextKeyUnit(run.position);
                }
                run.started = true;
                run.anchor = now + _videoPeriod * camera / _cameras;
                run.sentSinceAnchor = 0;
            } else if (!wanted) {
                run.on = false;
            }
        }
        _videoApplied = video;
    }
    const std::uint32_t audio = _audioMask.load();
    if (audio != _audioApplied) {
        for (std::size_t channel = 0; channel < _audio.size(); ++channel) {
            AudioRun& run = _audio[channel];
            const bool wanted = (audio & (1u << channel)) != 0;
            if (wanted && !run.on) {
                run.on = true;
                run.anchor = now;
                run.sentSinceAnchor = 0;
            } else if (!wanted) {
                run.on = false;
            }
        }
        _audioApplied = audio;
    }
}

LiveStreamer::Clock::time_point LiveStreamer::due(Clock::time_point anchor, std::int64_t sent,
                                                  Clock::duration period) const {
    return anchor + period * sent;
}

std::time_t LiveStreamer::wallClock() const {
    return _context.options->wallClock ? _context.options->wallClock() : std::time(nullptr);
}

void LiveStreamer::runTimer(Timer& timer, const std::optional<double>& every, Clock::time_point now,
                            Clock::time_point& wake, void (LiveStreamer::*fire)(int)) {
    if (!every) {
        timer.due.reset();
        return;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*every));
    if (!timer.due) {
        timer.due = now + period;
    }
    if (now >= *timer.due) {
        (this->*fire)(timer.fired++);
        *timer.due += period;
        if (*timer.due < now) {
            timer.due = now + period;
        }
    }
    wake = std::min(wake, *timer.due);
}

void LiveStreamer::fireMotion(int count) {
    const int camera = count % _cameras;
    EventBits motion;
    motion.count = 1;
    motion.mask = 1u << camera;
    writeEventBits(_packet, kMotionEvent, motion);
    _link.send(_packet, "motion on camera " + std::to_string(camera) + " (motion-every)");
}

void LiveStreamer::fireTitle(int count) {
    const int camera = count % _cameras;
    CameraRun& run = _runs[static_cast<std::size_t>(camera)];
    run.title = cameraTitle(camera) + "-" + std::to_string(count / _cameras + 1);
    writeCameraTitle(_packet, static_cast<std::uint8_t>(camera), run.title);
    _link.send(_packet, "camera " + std::to_string(camera) + " title " + run.title + " (title-every)");
}

void LiveStreamer::fireStatus(int count) {
    const int camera = count % _cameras;
    CameraRun& run = _runs[static_cast<std::size_t>(camera)];
    run.status = run.status == kStatusVideoLoss ? kStatusVideo : kStatusVideoLoss;
    writeCameraStatus(_packet, static_cast<std::uint8_t>(camera), run.status);
    _link.send(_packet, "camera " + std::to_string(camera) + " status " + std::to_string(run.status) +
                            " (status-every)");
}

void LiveStreamer::sendAudio(Clock::time_point now, Clock::time_point& wake) {
    const FrameStyle style{_scenario.live.bigEndianExtension, _scenario.live.hisiCodec, false};
    for (std::size_t channel = 0; channel < _audio.size(); ++channel) {
        AudioRun& run = _audio[channel];
        if (!run.on) {
            continue;
        }
        if (now >= due(run.anchor, run.sentSinceAnchor, kAudioPeriod)) {
            _writer.audio(_packet, static_cast<int>(channel), run.nextId, wallClock(), style,
                          monotonicMicros());
            if (_link.sendMedia(_packet)) {
                _context.state->audioSent(static_cast<int>(channel));
                ++run.nextId;
            }
            ++run.sentSinceAnchor;
            if (now - due(run.anchor, run.sentSinceAnchor, kAudioPeriod) > kLongestLag) {
                run.anchor = now;
                run.sentSinceAnchor = 0;
            }
        }
        wake = std::min(wake, due(run.anchor, run.sentSinceAnchor, kAudioPeriod));
    }
}

bool LiveStreamer::sendVideo(Clock::time_point now, Clock::time_point& wake) {
    if (_scenario.live.unpaced || !_context.options->paced) {
        // One frame of the next camera that is on, as fast as the socket takes it.
        for (int step = 0; step < _cameras; ++step) {
            const int camera = static_cast<int>(_nextCamera++ % static_cast<std::size_t>(_cameras));
            if (_runs[static_cast<std::size_t>(camera)].on) {
                sendFrame(camera);
                return true;
            }
        }
        return false;
    }
    for (int camera = 0; camera < _cameras; ++camera) {
        CameraRun& run = _runs[static_cast<std::size_t>(camera)];
        if (!run.on) {
            continue;
        }
        if (now >= due(run.anchor, run.sentSinceAnchor, _videoPeriod)) {
            sendFrame(camera);
            ++run.sentSinceAnchor;
            if (now - due(run.anchor, run.sentSinceAnchor, _videoPeriod) > kLongestLag) {
                run.anchor = now;
                run.sentSinceAnchor = 0;
            }
        }
        wake = std::min(wake, due(run.anchor, run.sentSinceAnchor, _videoPeriod));
    }
    return false;
}

void LiveStreamer::sendFrame(int camera) {
    const H264Stream& stream = streamOf(camera);
    CameraRun& run = _runs[static_cast<std::size_t>(camera)];
    const LiveSwitches& live = _scenario.live;
    const FrameStyle style{live.bigEndianExtension, live.hisiCodec, live.gps};

    const std::size_t index = run.position;
    VideoFrameInput input;
    input.camera = camera;
    input.id = run.nextId;
    input.key = stream.unit(index).key;
    input.group = input.key ? run.group + 1 : run.group;
    input.indexInGroup = input.key ? 0 : static_cast<std::uint16_t>(std::min(run.indexInGroup + 1, 0xFFFF));
    input.unit = stream.unitBytes(index);
    input.width = static_cast<std::uint16_t>(stream.info().width);
    input.height = static_cast<std::uint16_t>(stream.info().height);
    input.timestamp = (run.nextId - 1) * stream.ticksPerFrame(kVideoTimescale);
    input.title = run.title;
    input.wallClock = wallClock();
    input.sendMicros = monotonicMicros();

    // At most one fault per frame, in this order, each once per connection.
    FrameFault fault = FrameFault::kNone;
    std::string_view faultName;
    std::vector<std::uint8_t> grown;
    if (camera == live.faultCamera) {
        if (live.overlongFrame && !_applied.overlong) {
            _applied.overlong = true;
            fault = FrameFault::kOverlong;
            faultName = "overlong-frame";
        } else if (live.badExtension && !_applied.badExtension) {
            _applied.badExtension = true;
            fault = FrameFault::kBadExtension;
            faultName = "bad-extension";
        } else if (live.kind2Frame && !_applied.kind2) {
            _applied.kind2 = true;
            fault = FrameFault::kKind2;
            faultName = "kind2-frame";
        } else if (live.bigKeyFrame && !_applied.bigKey && input.key &&
                   static_cast<std::size_t>(*live.bigKeyFrame) >= input.unit.size() + 6) {
            _applied.bigKey = true;
            grown = growWithFiller(input.unit, static_cast<std::size_t>(*live.bigKeyFrame));
            faultName = "big-key-frame";
        } else if (live.maxFrame && !_applied.maxFrame && input.key) {
            const std::size_t length = _writer.unitLengthForPayload(input, style, kLargestFramePayload);
            if (length >= input.unit.size() + 6) {
                _applied.maxFrame = true;
                grown = growWithFiller(input.unit, length);
                faultName = "max-frame";
            }
        }
    }
    if (!grown.empty()) {
        input.unit = grown;
    }
    _writer.video(_packet, input, style, fault);
    if (!_link.sendMedia(_packet)) {
        return;  // the connection is closing; the camera's run ends with it
    }
    _context.state->videoSent(camera, input.id, input.key, input.unit, faultName);
    ++run.nextId;
    run.group = input.group;
    run.indexInGroup = input.indexInGroup;
    run.position = (index + 1) % stream.unitCount();
}

// ---- LiveService ----

LiveService::LiveService(LiveContext context) : _context(std::move(context)) {}

LiveService::~LiveService() {
    closing();
}

void LiveService::closing() {
    if (_streamer) {
        _streamer->stop();
        _streamer.reset();
    }
}

void LiveService::arrived(std::uint16_t type, int subtype, std::chrono::steady_clock::time_point at) const {
    if (_context.options->received) {
        _context.options->received(_context.recorder, type, subtype, at);
    }
}

void LiveService::loggedIn(IServiceLink& link) {
    const Scenario scenario = _context.scenario();
    const LiveSwitches& live = scenario.live;
    const int cameras = _context.options->cameras;

    const int described = live.cameraInfoCount.value_or(cameras);
    std::vector<CameraEntry> entries(static_cast<std::size_t>(described));
    for (int i = 0; i < described; ++i) {
        CameraEntry& entry = entries[static_cast<std::size_t>(i)];
        entry.title = cameraTitle(i);
        entry.status = kStatusVideo;
        entry.covert = kCovertNone;
        entry.ptz = cameraHasPtz(i, cameras);
        entry.audio = i < audioChannels(cameras);
        entry.color = kDefaultColor;
        entry.ptzA = entry.ptz ? kPtzProtocol : 0;
        entry.ptzB = entry.ptz ? kPtzBaudRate : 0;
        entry.ptzText = entry.ptz ? std::string(kPtzText) : std::string();
    }
    writeCameraInfo(_out, entries, !live.cameraInfoShort);
    link.send(_out, "CameraInfo for " + std::to_string(described) + " cameras" +
                        (live.cameraInfoShort ? " without the PTZ values" : ""));

    writeEventInfo(_out, EventInfoRecord{});
    link.send(_out, "EventInfo");

    const LiveReceived state = _context.state->received();
    const int alarms = live.alarmCount.value_or(kAlarmOutputs);
    std::vector<AlarmEntry> list(static_cast<std::size_t>(alarms));
    for (int i = 0; i < alarms; ++i) {
        AlarmEntry& entry = list[static_cast<std::size_t>(i)];
        entry.alarm = static_cast<std::uint8_t>(i);
        entry.on = i < kMostCameras && state.alarms[static_cast<std::size_t>(i)];
        entry.name = alarmName(i);
    }
    writeAlarmList(_out, list, AlarmEntry{});
    link.send(_out, "AlarmListCommand of " + std::to_string(alarms));

    for (int camera = 0; camera < cameras; ++camera) {
        if (cameraHasPtz(camera, cameras)) {
            sendPresetList(link, camera, scenario, "");
        }
    }
    if (live.cameraSubtype) {
        writeSubtypeBytes(_out, kTypeCamera, static_cast<std::uint8_t>(*live.cameraSubtype),
                          std::array<std::uint8_t, 4>{});
        link.send(_out, "camera record of subtype " + std::to_string(*live.cameraSubtype));
    }
    if (live.eventSubtype) {
        writeSubtypeBytes(_out, kTypeEvent, static_cast<std::uint8_t>(*live.eventSubtype),
                          std::array<std::uint8_t, 8>{});
        link.send(_out, "event record of subtype " + std::to_string(*live.eventSubtype));
    }

    _streamer = std::make_unique<LiveStreamer>(_context, link);
    _streamer->start();
}

void LiveService::sendPresetList(IServiceLink& link, int camera, const Scenario& scenario,
                                 std::string_view why) {
    const LiveReceived state = _context.state->received();
    const int count = scenario.live.presetCount.value_or(kMostCameras);
    std::vector<std::string> labels;
    for (int preset = 0; preset < count; ++preset) {
        labels.push_back(
            preset < kMostCameras
                ? state.presetLabels[static_cast<std::size_t>(camera)][static_cast<std::size_t>(preset)]
                : "PRESET " + std::to_string(preset + 1));
    }
    writePresetList(_out, static_cast<std::uint8_t>(camera), static_cast<std::int8_t>(count), labels);
    link.send(_out, "preset list of camera " + std::to_string(camera) + ", count " + std::to_string(count) +
                        std::string(why));
}

bool LiveService::handle(IServiceLink& link, Packet& packet) {
    const auto at = std::chrono::steady_clock::now();
    const std::uint16_t type = packet.type();
    switch (type) {
        case kTypeVideoMask: {
            const std::uint32_t mask = readVideoMask(packet);
            arrived(type, 0, at);
            _context.state->update([&](LiveReceived& r) {
                ++r.videoMasks;
                r.videoMask = mask;
            });
            if (_streamer) {
                _streamer->setVideoMask(mask);
            }
            link.note("video of cameras " + maskText(mask));
            return true;
        }
        case kTypeAudioMask: {
            const std::uint32_t mask = readAudioMask(packet);
            arrived(type, 0, at);
            _context.state->update([&](LiveReceived& r) {
                ++r.audioMasks;
                r.audioMask = mask;
            });
            if (_streamer) {
                _streamer->setAudioMask(mask);
            }
            link.note("audio of channels " + maskText(mask));
            return true;
        }
        case kTypeMediaCapability:
            arrived(type, 0, at);
            _context.state->update([](LiveReceived& r) { ++r.mediaCapabilities; });
            link.note("media capability recorded");
            return true;
        case kTypePtz: {
            const Scenario scenario = _context.scenario();
            handlePtz(link, packet, scenario);
            return true;
        }
        case kTypeAlarm:
            handleAlarm(link, packet);
            return true;
        case kTypeVoice: {
            const Scenario scenario = _context.scenario();
            handleVoice(link, packet, scenario);
            return true;
        }
        default:
            return false;
    }
}

void LiveService::handlePtz(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const auto at = std::chrono::steady_clock::now();
    const std::uint8_t subtype = peekSubtype(packet);
    if (subtype == kPtzCommand) {
        const PtzCommand command = readPtzCommand(packet);
        arrived(kTypePtz, subtype, at);
        _context.state->update([&](LiveReceived& r) {
            ++r.ptzCommands;
            r.ptzCommand = command;
        });
        link.note("PTZ camera " + std::to_string(command.camera) + " command " +
                  std::to_string(command.command) + " argument " + std::to_string(command.argument) +
                  " fourth " + std::to_string(command.fourth));
        return;
    }
    if (subtype != kPresetCommand) {
        arrived(kTypePtz, subtype, at);
        _context.state->update([](LiveReceived& r) { ++r.ignored; });
        link.note("subtype " + std::to_string(subtype) + " ignored");
        return;
    }
    const PresetCommand command = readPresetCommand(packet);
    arrived(kTypePtz, subtype, at);
    const bool known = command.camera < _context.options->cameras && command.preset < kMostCameras;
    _context.state->update([&](LiveReceived& r) {
        ++r.presetCommands;
        r.presetCommand = command;
        if (known && command.operation == 1 && command.label) {
            r.presetLabels[command.camera][command.preset] = *command.label;
        }
    });
    link.note("preset camera " + std::to_string(command.camera) + " operation " +
              std::to_string(command.operation) + " preset " + std::to_string(command.preset));
    if (command.operation == 1 && known) {
        sendPresetList(link, command.camera, scenario, " (label stored)");
    }
}

void LiveService::handleAlarm(IServiceLink& link, Packet& packet) {
    const auto at = std::chrono::steady_clock::now();
    const std::uint8_t subtype = peekSubtype(packet);
    if (subtype != kAlarmCommand) {
        arrived(kTypeAlarm, subtype, at);
        _context.state->update([](LiveReceived& r) { ++r.ignored; });
        link.note("subtype " + std::to_string(subtype) + " ignored");
        return;
    }
    const AlarmEntry command = readAlarmCommand(packet);
    arrived(kTypeAlarm, subtype, at);
    const bool known = command.alarm < kMostCameras;
    bool state = false;
    _context.state->update([&](LiveReceived& r) {
        ++r.alarmCommands;
        r.alarmCommand = command;
        if (known) {
            r.alarms[command.alarm] = command.on;
            state = command.on;
        }
    });
    link.note("alarm " + std::to_string(command.alarm) + (command.on ? " on" : " off"));
    AlarmEntry reply;
    reply.alarm = command.alarm;
    reply.on = state;
    reply.name = alarmName(command.alarm);
    writeAlarm(_out, reply);
    link.send(_out, "alarm " + std::to_string(command.alarm) + (state ? " is on" : " is off"));
}

void LiveService::handleVoice(IServiceLink& link, Packet& packet, const Scenario& scenario) {
    const auto at = std::chrono::steady_clock::now();
    const std::uint8_t kind = peekSubtype(packet);
    if (kind == kVoiceData) {
        try {
            const VoiceCommand command = readVoiceCommand(packet);
            arrived(kTypeVoice, kind, at);
            _context.state->update([&](LiveReceived& r) {
                ++r.voiceData;
                r.voiceBytes += command.length;
                r.lastVoiceData = command.data;
            });
            link.note("voice data " + std::to_string(command.length) + " bytes");
        } catch (const WireException& error) {
            // Counted, not fatal: a test reads how many voice records did not fit.
            arrived(kTypeVoice, kind, at);
            _context.state->update([](LiveReceived& r) { ++r.badVoiceData; });
            link.note(std::string("bad voice data: ") + error.getMessage());
        }
        return;
    }
    if (kind != kVoiceInitiation && kind != kVoiceFinish) {
        arrived(kTypeVoice, kind, at);
        _context.state->update([](LiveReceived& r) { ++r.ignored; });
        link.note("kind " + std::to_string(kind) + " ignored");
        return;
    }
    const VoiceCommand command = readVoiceCommand(packet);
    arrived(kTypeVoice, kind, at);
    if (command.kind == kVoiceInitiation) {
        _context.state->update([](LiveReceived& r) { ++r.voiceInitiations; });
        link.note("voice initiation");
        if (scenario.live.voiceBusy) {
            writeVoiceStopped(_out, VoiceStoppedRecord{kStopBusy, {}});
            link.send(_out, "voice stopped, reason 1 (voice-busy)");
            return;
        }
        VoiceReadyRecord ready;
        ready.codec = 1;
        ready.rateIndex = 0;
        ready.value = kVoiceChunkBytes;
        ready.codecInfo = voiceCodecInfo(scenario.live.hisiCodec);
        writeVoiceReady(_out, ready);
        link.send(_out, "voice ready");
    } else {
        _context.state->update([](LiveReceived& r) { ++r.voiceFinishes; });
        link.note("voice finish");
        writeVoiceStopped(_out, VoiceStoppedRecord{kStopFinish, {}});
        link.send(_out, "voice stopped, reason 20");
    }
}

}  // namespace recsim
