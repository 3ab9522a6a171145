/*
 * Runs one client connection from the handshake to the close on a thread of its own. serve
 * collects a header and then its payload into one packet, and handlePacket chooses what to do with
 * it by _phase: handshake, login, logged in or ignoring. Before each poll serve takes a fresh copy
 * of the recorder's scenario, so replies, timers and silence follow switches that change while the
 * connection is open. Sends from this thread and from others meet in write, where _sendMutex keeps
 * packets whole and guards _socket. However serve ends, run tells the service, closes the socket
 * and marks the record closed, in that order.
 */
#include "tools/recsim/Connection.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "tools/recsim/Printable.h"
#include "tools/recsim/RecorderDefaults.h"

namespace recsim {

using network::ByteBufferException;
using network::Packet;

namespace {

// Bounds how late serve notices a stop, a reset request or a changed scenario, and how long write
// waits at a time for room in a full socket.
constexpr auto kPollStep = std::chrono::milliseconds(50);
// How long an orderly close waits for the client's own close after sending the recorder's.
constexpr auto kOrderlyCloseLimit = std::chrono::seconds(2);

// The two codes with words are what a packet shorter than its contents claim leads to; another
// code keeps its number so that the transcript still tells them apart.
std::string byteBufferText(const ByteBufferException& error) {
    switch (error.code()) {
        case ByteBufferException::kUnderflow:
            return "a record runs past the end of its packet";
        case ByteBufferException::kIllegalArgument:
            return "a string without its terminating zero";
        default:
            return "byte buffer error " + std::to_string(error.code());
    }
}

// The name is a fixed array without a terminating zero, hence the explicit size, and it comes from
// the client, hence printable. Version 1, compatible, profiles 2 and 3 and options 4 and 7 give
// the name followed by " v1 compatible profiles 2,3 options 4 7".
std::string describeHello(const ClientHello& hello) {
    std::string text = printable(std::string_view(hello.protocol.name.data(), hello.protocol.name.size()));
    text += " v" + std::to_string(hello.protocol.version);
    text += hello.protocol.compatible ? " compatible" : "";
    text += " profiles " + std::to_string(hello.protocol.firstProfile) + "," +
            std::to_string(hello.protocol.secondProfile);
    text += " options";
    if (hello.options.empty()) {
        text += " none";
    }
    for (const OptionSeen& option : hello.options) {
        text += " " + std::to_string(option.id);
    }
    return text;
}

// getrandom may be interrupted or deliver fewer bytes than asked for, so the loop goes on from
// what is filled: 3 bytes and then 1 make a full key. An interruption leaves the count as it is
// and tries again; other errors throw.
std::array<std::uint8_t, 4> randomKey() {
    std::array<std::uint8_t, 4> key{};
    std::size_t filled = 0;
    while (filled < key.size()) {
        const ssize_t got = ::getrandom(key.data() + filled, key.size() - filled, 0);
        if (got < 0 && errno != EINTR) {
            throw foundation::SystemException();
        }
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        }
    }
    return key;
}

}  // namespace

// Takes over the socket but starts no thread: the core first puts the connection in its running
// list and then calls start.
Connection::Connection(Simulator::Core& core, int id, int recorder, PortKind port, int socket,
                       std::unique_ptr<IService> service)
    : _core(core), _id(id), _recorder(recorder), _port(port), _service(std::move(service)), _socket(socket) {}

// The join comes first, because the thread uses the service and the socket. After a normal run the
// other steps find their work done; they matter for a connection that was not started.
Connection::~Connection() {
    stopAndJoin();
    _closing = true;
    closeService();
    closeSocket(false);
}

// _serviceClosed needs no lock: the connection's thread sets it, or the destructor after that
// thread has been joined.
void Connection::closeService() {
    if (_service && !_serviceClosed) {
        _serviceClosed = true;
        _service->closing();
    }
}

void Connection::start() {
    _thread = std::thread([this] { run(); });
}

// _closing is set before the mutex is taken: a write that waits for a full socket holds the mutex,
// and the flag makes it give up and let go. The socket is shut down and not closed, since the
// thread may still be polling the descriptor. A second call finds nothing to join. The
// connection's own thread must not call this, as it would join itself.
void Connection::stopAndJoin() {
    _closing = true;
    {
        std::lock_guard lock(_sendMutex);
        if (_socket >= 0) {
            ::shutdown(_socket, SHUT_RDWR);
        }
    }
    if (_thread.joinable()) {
        _thread.join();
    }
}

// An exception that left a thread's function would end the whole process, so each kind is turned
// into a transcript entry here.
void Connection::run() {
    try {
        serve();
    } catch (const foundation::Exception& error) {
        event(std::string("ended: ") + error.getMessage());
    } catch (const ByteBufferException& error) {
        event("ended: " + byteBufferText(error));
    } catch (const std::exception& error) {
        event(std::string("ended: ") + error.what());
    } catch (...) {
        event("ended: unknown error");
    }
    // Set before the service is told, so that its threads' sends give up instead of waiting for
    // the socket.
    _closing = true;
    closeService();
    closeSocket(false);
    _loggedIn = false;
    _core.markClosed(_id);
    // Comes last, because the core takes a finished connection out of its list and joins it; by
    // now the thread has nothing left to do.
    _finished = true;
}

// received counts the bytes in the packet and wanted is where the current part ends. For a payload
// of 20 bytes wanted is first kHeaderSize and then kHeaderSize + 20; after the packet is handled
// both start again.
void Connection::serve() {
    event("accepted");
    Packet in;
    in.prepareHeader();
    int received = 0;
    int wanted = kHeaderSize;
    bool inPayload = false;
    Header header;
    while (!_core.stopping()) {
        // The service's reset sets a flag from whatever thread it runs on; the socket is closed
        // here, by the thread that polls it.
        if (_resetRequested) {
            event("reset by the recorder (service)");
            closeSocket(true);
            return;
        }
        _scenario = _core.scenario(_recorder);
        refreshSilence();
        // The longest sleep of this pass; runTimers shortens it when a timer is due sooner, for
        // example to 12 ms for a probe due in 12 ms.
        Clock::duration wait = kPollStep;
        if (_phase == Phase::kLoggedIn && !runTimers(wait)) {
            return;
        }
        // A slow reader leaves the client's bytes in the socket and only watches for its close.
        const bool reading = !(_phase == Phase::kLoggedIn && _scenario.slowReader);
        // POLLRDHUP is asked for explicitly because a slow reader leaves out POLLIN and would
        // otherwise miss the client's close.
        pollfd watch{_socket, static_cast<short>((reading ? POLLIN : 0) | POLLRDHUP), 0};
        // Rounded up and at least 1 ms: with 0.3 ms left, rounding down to 0 would make the loop
        // spin until the timer is due.
        const auto waitMs =
            std::max<long>(1, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        const int ready = ::poll(&watch, 1, static_cast<int>(waitMs));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw foundation::SystemException();
        }
        if (ready == 0 || _core.stopping()) {
            continue;
        }
        if (reading && (watch.revents & POLLIN) != 0) {
            // Asks for no more than the missing bytes, so the start of a following packet stays in
            // the socket and received cannot pass wanted.
            const ssize_t got =
                ::recv(_socket, in.data() + received, static_cast<std::size_t>(wanted - received), 0);
            if (got == 0) {
                event("closed by the client");
                return;
            }
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                event(std::string("connection failed: ") + std::strerror(errno));
                return;
            }
            received += static_cast<int>(got);
            if (received < wanted) {
                continue;
            }
            if (!inPayload) {
                header = readHeader(in.data());
                // Checked before the length is used: behind a wrong magic the length means
                // nothing, so there is no telling where the next packet begins.
                if (header.magic != kMagic) {
                    record(Direction::kIn, header.type, header.payloadLength, "bad magic");
                    return;
                }
                // Must come before the buffer is prepared and wanted is computed. A negative
                // length would put wanted below received, and the difference cast to size_t would
                // become a huge read.
                if (header.payloadLength < 0 || header.payloadLength > kMaxPayload) {
                    record(Direction::kIn, header.type, header.payloadLength, "payload length refused");
                    return;
                }
                if (header.payloadLength > 0) {
                    in.preparePayload();
                    wanted = kHeaderSize + header.payloadLength;
                    inPayload = true;
                    continue;
                }
                // A packet without payload is complete with its header. Position equals limit, so
                // a handler that tries to read a field runs into the underflow that handlePacket
                // records as malformed.
                in.limit(kHeaderSize);
                in.position(kHeaderSize);
            } else {
                in.limit(wanted);
                in.position(kHeaderSize);
            }
            if (!handlePacket(in, header)) {
                return;
            }
            in.prepareHeader();
            received = 0;
            wanted = kHeaderSize;
            inPayload = false;
        } else if ((watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
                   (!reading && (watch.revents & POLLRDHUP) != 0)) {
            // Reached when nothing is to be read: bytes that arrived together with a hangup are
            // taken first by the branch above. While reading, a client's orderly close shows there
            // as a recv of 0 bytes.
            event(reading ? "connection closed" : "closed by the client, its bytes unread");
            return;
        }
    }
    event("closed: the simulator stops");
}

// Returning false ends the connection. That is also the outcome of a packet that cannot be parsed,
// whether the reader here or the service threw, since both exceptions are caught below.
bool Connection::handlePacket(Packet& packet, const Header& header) {
    try {
        switch (_phase) {
            case Phase::kAwaitHandshake:
                return handleHandshake(packet, header);
            case Phase::kAwaitLogin:
                if (header.type == kTypeLogin) {
                    return handleLogin(packet, header);
                }
                if (header.type == kTypeAlive) {
                    handleAlive(packet, header);
                    return true;
                }
                record(Direction::kIn, header.type, header.payloadLength, "ignored before the login");
                return true;
            case Phase::kLoggedIn:
                if (header.type == kTypeAlive) {
                    handleAlive(packet, header);
                } else if (header.type == kTypeUnsupported) {
                    const std::uint16_t type = readUnsupportedType(packet);
                    record(Direction::kIn, header.type, header.payloadLength,
                           "unsupported type " + std::to_string(type));
                    _core.addUnsupported(_recorder, type);
                } else {
                    // The entry must exist before the service sees the packet: note adds its text
                    // to the connection's newest incoming entry.
                    record(Direction::kIn, header.type, header.payloadLength, "");
                    if (!_service || !_service->handle(*this, packet)) {
                        note("ignored");
                    }
                }
                return true;
            // Entered after a channel-full reply, a refused login or an unanswered one. The
            // connection stays open until the client closes or the simulator stops; serve runs the
            // timers in the logged-in phase only, so close-after and the like have no effect here.
            case Phase::kIgnoring:
                record(Direction::kIn, header.type, header.payloadLength, "ignored");
                return true;
        }
    } catch (const ByteBufferException& error) {
        record(Direction::kIn, header.type, header.payloadLength, "malformed: " + byteBufferText(error));
    } catch (const WireException& error) {
        record(Direction::kIn, header.type, header.payloadLength,
               std::string("malformed: ") + error.getMessage());
    }
    return false;
}

// The first packet has to be the handshake. The phase moves on before the reply is sent, so a
// silent recorder, which withholds the reply, still takes a login next.
bool Connection::handleHandshake(Packet& packet, const Header& header) {
    if (header.type != kTypeHandshake) {
        record(Direction::kIn, header.type, header.payloadLength, "expected the handshake (type 1)");
        return false;
    }
    const ClientHello hello = readClientHello(packet);
    record(Direction::kIn, header.type, header.payloadLength, describeHello(hello));
    if (std::string_view(hello.protocol.name.data(), 4) != "QBNP") {
        event("unknown protocol name");
        return false;
    }
    _phase = Phase::kAwaitLogin;
    // The client gets the channel-full packet in place of a reply; no key is made, and what it
    // sends afterwards is only recorded.
    if (_scenario.channelFull) {
        _phase = Phase::kIgnoring;
        writeEmpty(_out, kTypeChannelFull);
        transmit(_out, "channel full");
        return true;
    }
    // Without option 4 the client has no key and logs in with the zero key; the check expects
    // the same.
    _key = _scenario.omittedOptions.contains(kOptionKey) ? std::array<std::uint8_t, 4>{} : randomKey();
    const auto& live = _core.options().live;
    // Without the live service the reply is built with 0 cameras.
    HandshakeReply reply = buildHandshakeReply(_recorder, _port, _scenario, _key, live ? live->cameras : 0);
    writeHandshakeReply(_out, reply);
    // explicit_bzero is used because a plain memset of memory that is not read again may be
    // optimised away. _key keeps its value, which the login check needs.
    explicit_bzero(reply.key.data(), reply.key.size());
    std::string note = std::string(reply.protocol.name.begin(), reply.protocol.name.end()) + " v" +
                       std::to_string(reply.protocol.version) +
                       (reply.protocol.compatible ? " compatible" : "") + " key ***";
    if (_scenario.badMagic == Moment::kHandshake) {
        spoilMagic(_out);
        note += ", bad magic";
    }
    transmit(_out, note);
    return true;
}

// The digest is checked against this connection's key even when a switch replaces the result. The
// transcript names the user and the method but masks the digest.
bool Connection::handleLogin(Packet& packet, const Header& header) {
    LoginRequest request;
    readLoginRequest(packet, request);
    std::uint8_t code = _core.login().check(request.user, request.digest, _key);
    std::string note = "user " + printable(request.user) + " digest *** method " + printable(request.method);
    // The switch wins over the check in both directions: a code other than kOk refuses a correct
    // password, and kOk lets a wrong one in.
    if (_scenario.loginCode) {
        code = static_cast<std::uint8_t>(*_scenario.loginCode);
        note += " (login-code switch)";
    }
    record(Direction::kIn, header.type, header.payloadLength, note);
    // The login is neither answered nor counted, even if the check passed, so packets on request
    // are refused as well.
    if (_scenario.noLoginReply) {
        _core.record(_id, Direction::kEvent, 0, 0, "silent: login not answered");
        _phase = Phase::kIgnoring;
        return true;
    }
    writeLoginReply(_out, code, kLoginFirstValue, kLoginSecondValue);
    // Counted as logged in before the reply goes out, and no on-request packet can come before
    // the reply: a client that has read the reply finds the connection logged in.
    transmit(_out, "code " + std::to_string(code), [&] {
        // Runs inside write with _sendMutex held, so it must not send on this connection.
        // markLoggedIn takes the core's mutex, which fixes the lock order: send mutex first, then
        // the core's. Code that holds the core's mutex must not send or call stopAndJoin.
        if (code == LoginCheck::kOk) {
            _loggedIn = true;
            _core.markLoggedIn(_id);
        }
    });
    if (code != LoginCheck::kOk) {
        // The client closes after a refusal; until then its packets are only recorded.
        _phase = Phase::kIgnoring;
        return true;
    }
    afterLogin();
    return true;
}

// A probe is answered; an answer or an empty packet is just recorded, so two sides cannot keep
// answering each other. The answer goes through transmit, and a silent recorder therefore records
// the probe without replying.
void Connection::handleAlive(Packet& packet, const Header& header) {
    const AliveFlag flag = readAlive(packet);
    if (flag.present && !flag.isReply) {
        record(Direction::kIn, header.type, header.payloadLength, "probe");
        writeAlive(_out, true);
        transmit(_out, "answer");
    } else {
        record(Direction::kIn, header.type, header.payloadLength, flag.present ? "answer" : "empty");
    }
}

// The phase and the login time are set first because silent uses both. The scenario's packets then
// go out in the order of the code below, before the service hears of the login.
void Connection::afterLogin() {
    _phase = Phase::kLoggedIn;
    _loginTime = Clock::now();
    if (!_loggedIn) {
        // The reply was not sent (silence); the client cannot know, but the login did pass.
        _loggedIn = true;
        _core.markLoggedIn(_id);
    }
    // The first probe comes one full interval after the login: with probe-every 2.5 it is due 2.5
    // seconds later and is sent by runTimers.
    if (_scenario.probeEvery) {
        _nextProbe = _loginTime + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(*_scenario.probeEvery));
    }
    if (_scenario.payloadLength) {
        writeAnnouncedLength(_out, kPayloadLengthPacketType, *_scenario.payloadLength);
        transmit(_out, "announces " + std::to_string(*_scenario.payloadLength) + " payload bytes");
    }
    if (_scenario.badMagic == Moment::kLoggedIn) {
        writeAlive(_out, false);
        spoilMagic(_out);
        transmit(_out, "probe with a bad magic");
    }
    if (_scenario.cutFin) {
        writeCutFin(_out);
        transmit(_out, "FIN cut short");
    }
    if (_scenario.unterminatedString == Moment::kLoggedIn) {
        writeUnterminatedFin(_out);
        transmit(_out, "FIN with an unterminated string");
    }
    if (_scenario.fin) {
        writeFin(_out, static_cast<std::int8_t>(_scenario.fin->reason), _scenario.fin->text,
                 static_cast<std::uint16_t>(_scenario.fin->value));
        transmit(_out, "FIN " + std::to_string(_scenario.fin->reason) + " '" + _scenario.fin->text + "' " +
                           std::to_string(_scenario.fin->value));
    }
    for (const int type : _scenario.unknownTypes) {
        writeEmpty(_out, static_cast<std::uint16_t>(type));
        transmit(_out, "unknown type");
    }
    // The value published before the login did not count silence-after, which starts with the
    // logged-in phase. Without this call a silence-after of 0 would still let the service send its
    // first packets.
    refreshSilence();
    if (_service) {
        _service->loggedIn(*this);
    }
}

// The close is looked at before the reset, so the close wins when both are due. A false return
// means that the socket is closed already.
bool Connection::runTimers(Clock::duration& wait) {
    const auto now = Clock::now();
    // Times count from the login and not from when the switch was set: close-after 5, set 20
    // seconds after the login, closes on the next pass.
    const auto due = [&](const std::optional<double>& seconds) -> std::optional<Clock::time_point> {
        if (!seconds) {
            return std::nullopt;
        }
        return _loginTime +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
    };
    const auto shorten = [&](Clock::time_point at) {
        wait = std::min(wait, std::max<Clock::duration>(at - now, Clock::duration::zero()));
    };

    if (const auto closeAt = due(_scenario.closeAfter)) {
        if (now >= *closeAt) {
            event("closed by the recorder (close-after)");
            closeSocket(false);
            return false;
        }
        shorten(*closeAt);
    }
    if (const auto resetAt = due(_scenario.resetAfter)) {
        if (now >= *resetAt) {
            event("reset by the recorder (reset-after)");
            closeSocket(true);
            return false;
        }
        shorten(*resetAt);
    }
    if (_scenario.probeEvery) {
        const auto interval =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*_scenario.probeEvery));
        // The switch was set after the login: the first probe waits one interval from now.
        if (!_nextProbe) {
            _nextProbe = now + interval;
        }
        if (now >= *_nextProbe) {
            writeAlive(_out, false);
            transmit(_out, "probe (probe-every)");
            // Counted from now, not from the missed time, so a delay brings no burst: with an
            // interval of 1 second, a probe sent at 3.2 seconds is followed by one at 4.2. A
            // changed interval applies after the probe that is already scheduled.
            _nextProbe = now + interval;
        }
        shorten(*_nextProbe);
    } else {
        // Forgetting the old time makes a switch that is set again later start with a full
        // interval.
        _nextProbe.reset();
    }
    return true;
}

// silentNow holds in every phase, silence-after only once logged in. This reads _scenario, _phase
// and _loginTime without a lock, so it belongs to the connection's thread.
bool Connection::silent() const {
    if (_scenario.silentNow) {
        return true;
    }
    return _phase == Phase::kLoggedIn && _scenario.silenceAfter &&
           Clock::now() - _loginTime >= std::chrono::duration<double>(*_scenario.silenceAfter);
}

// May run on the service's threads and so reads the published _silentNow instead of calling
// silent.
bool Connection::send(const Packet& packet, std::string_view note) {
    if (!_silentNow) {
        return transmitNow(packet, std::string(note));
    }
    const Header header = readHeader(packet.data());
    _core.record(_id, Direction::kEvent, 0, 0, "silent: type " + std::to_string(header.type) + " not sent");
    return false;
}

// Leaves no transcript entry, whether the packet is sent or withheld, so counts taken from the
// transcript do not include it.
bool Connection::sendMedia(const Packet& packet) {
    return !_silentNow && write(packet, {});
}

void Connection::note(std::string_view text) {
    _core.appendNote(_id, text);
}

// Sends stop at once through _closing; serve does the reset on its next pass, at most about one
// poll step later if it is waiting.
void Connection::reset() {
    _closing = true;
    _resetRequested = true;
}

// Skips the silence check: what a caller asks for goes out even from a silent recorder.
bool Connection::sendOnRequest(const Packet& packet, std::string note) {
    if (!_loggedIn) {
        return false;
    }
    return transmitNow(packet, note + " (on request)");
}

// When the recorder is silent beforeWrite does not run, so afterLogin does the login bookkeeping
// itself in that case.
bool Connection::transmit(const Packet& packet, std::string note, const std::function<void()>& beforeWrite) {
    if (silent()) {
        const Header header = readHeader(packet.data());
        _core.record(_id, Direction::kEvent, 0, 0,
                     "silent: type " + std::to_string(header.type) + " not sent");
        return false;
    }
    return transmitNow(packet, std::move(note), beforeWrite);
}

// The entry is made after the write, so a failed send does not show up as sent.
bool Connection::transmitNow(const Packet& packet, std::string note,
                             const std::function<void()>& beforeWrite) {
    const Header header = readHeader(packet.data());
    if (!write(packet, beforeWrite)) {
        return false;
    }
    _core.record(_id, Direction::kOut, header.type, header.payloadLength, std::move(note));
    return true;
}

// A send may take part of the bytes: if 3000 of 5000 go out, the loop continues with the other
// 2000. The mutex is held throughout, also while waiting, or another packet could land in the
// middle of this one. After a false return part of the packet may already be out.
bool Connection::write(const Packet& packet, const std::function<void()>& beforeWrite) {
    {
        std::lock_guard lock(_sendMutex);
        // Tested under the mutex, so the socket cannot be closed between this test and the sends
        // below.
        if (_socket < 0 || _closing) {
            return false;
        }
        if (beforeWrite) {
            beforeWrite();
        }
        const std::uint8_t* at = packet.data();
        std::size_t left = static_cast<std::size_t>(packet.limit());
        while (left > 0) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE,
            // which would end the process. MSG_DONTWAIT brings control back here when the socket
            // is full, so that a stop is noticed.
            const ssize_t sent = ::send(_socket, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                at += sent;
                left -= static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !_core.stopping() && !_closing) {
                pollfd watch{_socket, POLLOUT, 0};
                ::poll(&watch, 1, static_cast<int>(kPollStep.count()));
                continue;
            }
            return false;
        }
    }
    return true;
}

void Connection::event(std::string note) {
    _core.record(_id, Direction::kEvent, 0, 0, std::move(note));
}

void Connection::record(Direction direction, std::uint16_t type, std::int64_t payloadLength,
                        std::string note) {
    _core.record(_id, direction, type, payloadLength, std::move(note));
}

// The deadline is fixed once, so a client that keeps sending cannot stretch the wait beyond
// kOrderlyCloseLimit.
void Connection::finishOrderly() {
    int socket = -1;
    {
        std::lock_guard lock(_sendMutex);
        if (_socket < 0) {
            return;
        }
        ::shutdown(_socket, SHUT_WR);
        socket = _socket;
    }
    // Only this connection's thread, or its owner once that has ended, closes the socket: it
    // stays open while it is read here without the lock.
    const auto until = Clock::now() + kOrderlyCloseLimit;
    std::array<char, 4096> dropped{};
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        pollfd watch{socket, POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        const int ready = ::poll(&watch, 1, static_cast<int>(std::max<long>(1, left)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the time is up; a negative value here is an error other than an
        // interruption.
        if (ready <= 0) {
            return;
        }
        const ssize_t got = ::recv(socket, dropped.data(), dropped.size(), 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return;
        }
    }
}

// _closing is set before the mutex is wanted, so that a write waiting for room gives the mutex up.
// A reset leaves out finishOrderly, which would send a FIN first.
void Connection::closeSocket(bool reset) {
    _closing = true;
    if (!reset) {
        finishOrderly();
    }
    std::lock_guard lock(_sendMutex);
    if (_socket < 0) {
        return;
    }
    if (reset) {
        // Lingering switched on with a time of 0 makes close drop unsent data and send an RST.
        const linger abortive{1, 0};
        ::setsockopt(_socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ::close(_socket);
    // Marks the socket as gone: later writes return false and another closeSocket does nothing.
    _socket = -1;
}

}  // namespace recsim
