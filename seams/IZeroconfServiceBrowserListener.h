#pragma once

#include <span>

// Told by the discovery browser, at the end of each batch of browse answers, which recorders
// were withdrawn and then which were announced. Runs on the UI thread.
namespace monitor {

class ZeroconfService;

class IZeroconfServiceBrowserListener {
public:
    virtual ~IZeroconfServiceBrowserListener() = default;
    // Records of the browser's found list: a listener may keep pointers to them until it is
    // told they are lost.
    virtual void onServicesFound(std::span<ZeroconfService* const> services) = 0;
    // Separate records carrying the name and interface index of each withdrawn recorder, valid
    // during the call only. The found records they match are deleted once every listener has
    // been told, so a listener lets go of those here.
    virtual void onServicesLost(std::span<ZeroconfService* const> services) = 0;
};

}  // namespace monitor
