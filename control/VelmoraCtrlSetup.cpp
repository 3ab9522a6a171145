// The control's remote setup methods: the one setup session, run on the UI thread.
#include "control/VelmoraCtrl.h"
#include "network/protocol/setup/SetupClient.h"

namespace velmora {

bool VelmoraCtrl::DisconnectSetup(bool waitable, std::uint32_t timeout) {
    network::SetupClient* client = _setupClient.get();
    if (client == nullptr)
        return false;
    client->disconnectAll();
    if (!waitable)
        return true;
    // The session is over once its record is neither in use nor logged in; the notices that
    // end it are handled by the pumping meanwhile.
    return pumpUntil(
        [client] {
            const auto& record = client->record();
            return !record.connected() && record.loginCode() != 1;
        },
        timeout);
}

}  // namespace velmora
