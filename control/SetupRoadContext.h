#pragma once

#include <cstdint>
#include <functional>

#include "control/ControlServices.h"
#include "control/MessageRoute.h"
#include "foundation/thread/ThreadAffinity.h"

namespace network {
struct TitleInfo;
}  // namespace network

namespace velmora {

class IVelmoraEvents;

// What the setup road asks of the control that owns it: the services it makes its session from,
// the host's events, the message routes, the loading sign, the titles dialog and the waits that
// pump. The control answers; every call comes on the control's UI thread.
class ISetupRoadContext {
public:
    virtual ~ISetupRoadContext() = default;

    // The thread that made the control; any thread.
    virtual const foundation::ThreadAffinity& uiThread() const = 0;
    // Null when the control was made without services.
    virtual ControlServices* services() = 0;
    // Null while the host has advised no sink.
    virtual IVelmoraEvents* events() const = 0;
    // Routes a message id to the handler, replacing one already routed.
    virtual void route(std::uint32_t id, MessageRoute handler) = 0;
    // Null before Init and after Cleanup.
    virtual IMessageWindow* messageWindow(MessageWindowKind kind) = 0;
    // The titles dialog over the recorder's titles; true when the user's edit is to be sent.
    virtual bool editTitles(network::TitleInfo& titles) = 0;
    // Runs work that pumps the UI loop; false when the control is gone when it returns.
    virtual bool pumping(const std::function<void()>& work) = 0;
    // Pumps the UI loop until the condition holds (true) or timeoutMs passed (0: no limit);
    // alive, when given, says whether the control is still there.
    virtual bool pumpUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs,
                           bool* alive = nullptr) = 0;
};

}  // namespace velmora
