/*
 * Takes one client connection from the first handshake packet to normal packet traffic. The _phase
 * field is the state its methods share: connectCompleted() sends the handshake, sendCompleted()
 * asks for the reply once the handshake or login has gone out, and handlePacket() passes that
 * reply to the step the phase calls for. An accepted handshake reply leads to the login packet,
 * and an accepted login reply opens the way to dispatching through the facade. A refusal at either
 * step moves the phase to kFailed and disconnects with a reason.
 */
#include "network/protocol/ClientSession.h"

#include "foundation/Trace.h"
#include "network/protocol/ClientFacade.h"
#include "network/protocol/CommonPackets.h"
#include "network/session/DisconnectReason.h"

namespace network {

using foundation::tracePrintf;

namespace {

// Codes without a case of their own, such as 0 and 2, end as kReasonLoginFailed.
int reasonOfLoginCode(int code) {
    switch (code) {
        case LoginResult::kUnknownUser:
            return kReasonUnknownUser;
        case LoginResult::kInvalidPassword:
            return kReasonInvalidPassword;
        case LoginResult::kPermissionDenied:
            return kReasonPermissionDenied;
        default:
            return kReasonLoginFailed;
    }
}

}  // namespace

ClientSession::ClientSession(ClientFacade& facade) : CommonSession(facade, kMaxPayload) {}

PacketAnalyzer& ClientSession::packetAnalyzer() {
    // connectCompleted() sets the pointer and nothing resets it, so this throws only before the
    // first connection.
    if (_analyzer == nullptr) {
        throw foundation::Exception("Exception", 0, "Null packet analyzer.");
    }
    return *_analyzer;
}

int ClientSession::malformedPacketReason() const {
    return _phase == kLoggedIn ? kReasonInvalidPayload : kReasonInvalidProtocol;
}

void ClientSession::fail(const char* why, int reason) {
    tracePrintf("%s", why);
    // Set before the disconnect, so that a packet or send completion handled afterwards falls into
    // a default branch and cannot resume the login.
    _phase = kFailed;
    disconnect(reason);
}

// ---- connection

void ClientSession::connectCompleted(const SessionEvent* /*event*/) {
    tracePrintf("ClientSession::connectCompleted...\n");
    facade().sessionConnected(*this);
    _analyzer = &facade().analyzer();
    // Both records are reset, so a session that connects again does not show values from its
    // earlier connection.
    _loginResult = LoginResult();
    _systemInfo.clear();
    _analyzer->buildSync(sendBuffer(), facade().syncOptionList());
    // The phase has to change before the send: sendCompleted() picks its next step from it.
    _phase = kHandshakeSent;
    sendPacket(sendBuffer(), Priority::kNormal, nullptr, true);
}

void ClientSession::sendCompleted(const SessionEvent* event) {
    // During the login each completed send starts the read of exactly one reply; once logged in,
    // completions belong to the facade.
    switch (_phase) {
        case kHandshakeSent:
            _phase = kAwaitingHandshake;
            receiveHeader();
            break;
        case kLoginSent:
            _phase = kAwaitingLogin;
            receiveHeader();
            break;
        case kLoggedIn:
            facade().sendFinished(*this, event);
            break;
        default:
            tracePrintf("ClientSession::sendCompleted(const SessionEvent* evt) assertion error");
            break;
    }
}

void ClientSession::connectFailed(const SessionEvent* event) {
    // The state changes first and the facade is called last, because CommonFacade::sessionClosed()
    // ends by releasing this session.
    setState(SessionState::kClosed);
    facade().sessionClosed(*this, event);
}

void ClientSession::connectionClosed(const SessionEvent* event) {
    setState(SessionState::kClosed);
    tracePrintf("[ClientSession] connectionClosed()\n");
    facade().sessionClosed(*this, event);
}

// ---- packets

void ClientSession::handlePacket(Packet& packet) {
    switch (_phase) {
        case kAwaitingHandshake:
            handshakeReplied(packet);
            break;
        case kAwaitingLogin:
            loginReplied(packet);
            break;
        case kLoggedIn:
            // The next header is asked for only when the dispatch returns true; on false no
            // further read is started here.
            if (facade().dispatchPacket(*this, packet)) {
                receiveHeader();
            }
            break;
        default:
            tracePrintf("[ClientSession] Invalid State Error, current state is %d\n", _phase);
            // A packet in a phase that waits for none, for example kHandshakeSent, ends the
            // connection.
            disconnect(kReasonUnknown);
            break;
    }
}

void ClientSession::handshakeReplied(Packet& packet) {
    // Tested before the general type check, which would otherwise report a full recorder as an
    // invalid protocol.
    if (packet.type() == kPacketChannelFull) {
        fail("[LOGIN_FAILED] CHANNEL FULL\n", kReasonChannelFull);
        return;
    }
    if (packet.type() != kPacketHandshake) {
        fail("[LOGIN_FAILED] ABNORMAL PROTOCOL\n", kReasonInvalidProtocol);
        return;
    }
    HandshakeReply reply;
    if (!readHandshakeReply(packet, Protocol::local(), reply)) {
        fail("[LOGIN_FAILED] invalid protocol\n", kReasonInvalidProtocol);
        return;
    }
    // Stored ahead of the three accept checks, so the recorder's data can be read from the session
    // even when a check refuses it.
    _productInfo = reply.product;
    _oemInfo = reply.oem;
    _systemInfo = reply.system;
    _loginKey = reply.key;
    setNewAliveCheck(reply.newAliveCheck);
    if (!facade().acceptProfiles(reply.profiles)) {
        fail("REMOTE: LOGIN FAILED, INVALID PROFILE", kReasonInvalidProfile);
        return;
    }
    if (!facade().acceptProduct(_productInfo)) {
        fail("REMOTE: LOGIN FAILED, INVALID PRODUCT", kReasonInvalidProduct);
        return;
    }
    if (!facade().acceptOem(_oemInfo)) {
        fail("REMOTE: LOGIN FAILED, INVALID OEM", kReasonInvalidOem);
        return;
    }
    // Zero means that the system option was absent or its signal type lay outside 1 to 3. In the
    // second case the received counts are dropped too: signal type 7 with 8 cameras from model 116
    // ends as type 3 with 16 cameras.
    if (_systemInfo.signalType == 0) {
        defaultSystemInfo();
    }
    // The facade hears of the recorder only after all three checks have passed, and before the
    // login goes out.
    facade().systemInfoReceived(*this);
    facade().productInfoReceived(*this);
    _analyzer->buildLogin(sendBuffer(), account(), _loginKey);
    _phase = kLoginSent;
    sendPacket(sendBuffer(), Priority::kNormal, nullptr, true);
}

void ClientSession::defaultSystemInfo() {
    // Recorders that do not describe themselves: model 204 has a fixed set, others get the
    // most any model offers.
    _systemInfo.clear();
    _systemInfo.signalType = 3;
    const bool model204 = _productInfo.code == ProductInfo::kFixedModel;
    _systemInfo.cameraCount = model204 ? 4 : 16;
    _systemInfo.audioCount = model204 ? 1 : 16;
    _systemInfo.thirdCount = model204 ? 1 : 16;
    _systemInfo.sensorCount = model204 ? 4 : 16;
    _systemInfo.alarmCount = model204 ? 2 : 16;
}

void ClientSession::loginReplied(Packet& packet) {
    if (packet.type() != kPacketLoginReply) {
        fail("[LOGIN_FAILED] not COMMON_MESSAGE_RESPONSE_LOGIN\n", kReasonInvalidProtocol);
        return;
    }
    _analyzer->parseLoginReply(packet, _loginResult);
    if (_loginResult.isSucceeded()) {
        // Phase and state are set before the facade is told, so a send it makes from
        // loginSucceeded() completes as logged-in traffic. The first header is requested after
        // that call, so the facade knows of the login before packets are dispatched to it.
        _phase = kLoggedIn;
        setState(SessionState::kConnected);
        facade().loginSucceeded(*this);
        receiveHeader();
        return;
    }
    tracePrintf("[LOGIN_FAILED] login fail\n");
    _phase = kFailed;
    // _loginResult is already filled here, so the facade can read the code before the disconnect
    // starts.
    facade().loginFailed(*this);
    disconnect(reasonOfLoginCode(_loginResult.code));
}

}  // namespace network
