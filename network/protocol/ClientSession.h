#pragma once

#include "network/protocol/CommonSession.h"

namespace network {

// The session of every client service: it runs the handshake and the login, then hands the
// recorder's packets to its facade's analyzer. Handshake phases: 0 handshake sent, 1 waiting
// for the recorder's handshake, 2 waiting for the login reply, 3 login sent, 4 logged in,
// 5 failed and being disconnected.
class ClientSession final : public CommonSession {
public:
    static constexpr int kMaxPayload = 0x100000;

    enum Phase : int {
        kHandshakeSent = 0,
        kAwaitingHandshake = 1,
        kAwaitingLogin = 2,
        kLoginSent = 3,
        kLoggedIn = 4,
        kFailed = 5,
    };

    explicit ClientSession(ClientFacade& facade);

    const RemoteSystemInfo& systemInfo() const { return _systemInfo; }
    const ProductInfo& productInfo() const { return _productInfo; }
    const RemoteOemInfo& oemInfo() const { return _oemInfo; }
    const LoginResult& loginResult() const { return _loginResult; }
    int phase() const { return _phase; }

    // ---- Session
    void connectCompleted(const SessionEvent* event) override;
    void connectFailed(const SessionEvent* event) override;
    void connectionClosed(const SessionEvent* event) override;
    void sendCompleted(const SessionEvent* event) override;

protected:
    void handlePacket(Packet& packet) override;
    // The analyzer bound at connection; Exception "Null packet analyzer." before that.
    PacketAnalyzer& packetAnalyzer() override;
    // 304 until logged in, 303 afterwards.
    int malformedPacketReason() const override;

private:
    void handshakeReplied(Packet& packet);
    void loginReplied(Packet& packet);
    // Traces why, marks the session failed and disconnects with the reason.
    void fail(const char* why, int reason);
    // Fills what the recorder did not tell about its hardware.
    void defaultSystemInfo();

    ClientPacketAnalyzer* _analyzer = nullptr;
    int _phase = kHandshakeSent;
    RemoteSystemInfo _systemInfo;
    LoginResult _loginResult;
};

}  // namespace network
