#pragma once

namespace network {

// Why a connection ended: the reason its session and the client's user are told. One home for
// every reason, so none is written as a bare number.

// No reason: the facade's own disconnect of a handle, or a packet out of turn in the handshake.
constexpr int kReasonUnknown = 0;

// The socket layer's, from the errno value of a failed call (mapSocketError).
constexpr int kReasonChannelFailure = 101;
constexpr int kReasonPeerClosed = 102;  // also a read or write that moved no bytes
constexpr int kReasonAccessDenied = 103;
constexpr int kReasonNetworkDown = 104;
constexpr int kReasonNetworkUnreachable = 105;
constexpr int kReasonHostDown = 106;
constexpr int kReasonHostUnreachable = 107;
constexpr int kReasonHostNotFound = 108;
constexpr int kReasonConnectionReset = 109;
constexpr int kReasonTimedOut = 110;
constexpr int kReasonConnectionRefused = 111;

// The dispatcher's.
constexpr int kReasonDispatcherStopped = 201;  // its worker stopped while the connection was open
constexpr int kReasonUnwantedWrite = 202;      // writable while the context wanted no write
constexpr int kReasonUnwantedRead = 203;       // readable while the context wanted no read

// The sessions' and the clients'.
constexpr int kReasonUserRequested = 301;    // the user asked for the disconnect
constexpr int kReasonInvalidPayload = 303;   // a payload length out of range, or malformed after login
constexpr int kReasonInvalidProtocol = 304;  // protocol record refused, or a packet out of turn
constexpr int kReasonInvalidProfile = 305;
constexpr int kReasonInvalidProduct = 306;
constexpr int kReasonInvalidOem = 307;
constexpr int kReasonLoginFailed = 308;  // a refusal other than the three below
constexpr int kReasonUnknownUser = 309;
constexpr int kReasonInvalidPassword = 310;
constexpr int kReasonPermissionDenied = 311;
constexpr int kReasonNotAnswering = 312;  // silent past the alive rules or the handshake time-out
constexpr int kReasonChannelFull = 313;

}  // namespace network
