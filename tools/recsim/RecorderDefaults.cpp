/*
 * Fills in the handshake reply of a simulated recorder from fixed defaults and lets the scenario
 * replace or bend single parts of it. A value the scenario sets is taken as it stands; otherwise
 * the default goes in. Nothing is encoded here: the result is a plain record, and
 * writeHandshakeReply turns it into bytes and applies the omissions, lengths and slack it carries.
 */
#include "tools/recsim/RecorderDefaults.h"

#include <algorithm>
#include <string>

#include "tools/recsim/LiveOptions.h"
#include "tools/recsim/Simulator.h"

namespace recsim {

const char* portName(PortKind kind) {
    switch (kind) {
        case PortKind::kLive:
            return "live";
        case PortKind::kPlayback:
            return "playback";
        case PortKind::kSetup:
            return "setup";
    }
    return "?";
}

HandshakeReply buildHandshakeReply(int recorder, PortKind port, const Scenario& scenario,
                                   const std::array<std::uint8_t, 4>& key, int cameras) {
    HandshakeReply reply;
    if (scenario.protocolName) {
        // Exactly four characters are read, so a scenario's name must hold at least four.
        std::copy_n(scenario.protocolName->begin(), 4, reply.protocol.name.begin());
    }
    reply.protocol.version = static_cast<std::int8_t>(scenario.version.value_or(1));
    reply.protocol.compatible = scenario.compatible.value_or(false);

    const int own = static_cast<int>(port);  // profile - 1
    if (scenario.profileCount) {
        // Entry k: profiles in turn from the port's own, second byte k + 1, so that a reader can
        // tell which entries it kept.
        for (int k = 0; k < *scenario.profileCount; ++k) {
            // For the playback port (own = 1) the profiles run 2, 3, 1, 2 and so on, with second
            // bytes 1, 2, 3, 4.
            reply.profiles.push_back(
                {static_cast<std::uint8_t>((own + k) % 3 + 1), static_cast<std::uint8_t>(k + 1), true});
        }
    } else if (scenario.allProfiles) {
        for (std::uint8_t profile = 1; profile <= 3; ++profile) {
            reply.profiles.push_back({profile, 1, true});
        }
    } else {
        reply.profiles.push_back({static_cast<std::uint8_t>(own + 1), 1, true});
    }

    reply.product.kind = kProductKind;
    reply.product.code = scenario.productCode.value_or(kDefaultProductCode);
    reply.product.model = std::string(kProductModel);
    reply.product.firmware = scenario.versionText.value_or(std::string(kProductFirmware));
    reply.oem.flag = kOemFlag;
    reply.oem.text = std::string(kOemText);
    reply.key = key;

    std::copy(kMacPrefix.begin(), kMacPrefix.end(), reply.system.mac.begin());
    // Only the low 16 bits of the index go in, high byte first: recorder 258 ends in 01:02.
    reply.system.mac[4] = static_cast<std::uint8_t>(recorder >> 8);
    reply.system.mac[5] = static_cast<std::uint8_t>(recorder);
    reply.system.signalType = kVideoSignalType;
    reply.system.counts = kSystemCounts;
    if (cameras > 0) {
        // What the live port lists is what the recorder says it has.
        reply.system.counts[0] = static_cast<std::uint8_t>(cameras);
        // Audio inputs follow the camera count up to kAudioInputs, so a recorder never claims more
        // of them than cameras.
        reply.system.counts[1] = static_cast<std::uint8_t>(std::min(cameras, kAudioInputs));
    }
    reply.system.description = "recsim recorder " + std::to_string(recorder);

    reply.newAliveCheck = true;
    reply.omitted = scenario.omittedOptions;
    reply.declaredLength = scenario.optionLength;
    reply.slack = scenario.optionSlack;
    reply.unterminatedProductString = scenario.unterminatedString == Moment::kHandshake;
    return reply;
}

}  // namespace recsim
