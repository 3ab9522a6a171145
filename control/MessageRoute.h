#pragma once

#include <functional>

#include "platform/UiLoop.h"

namespace velmora {

// A handler the control's UI loop runs for one message id.
using MessageRoute = std::function<void(platform::UiMessage&)>;

}  // namespace velmora
