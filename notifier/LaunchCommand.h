#pragma once

#include <string>
#include <vector>

#include "notifier/CallbackEventInfo.h"

namespace notifier {

enum class LaunchService { Live, Playback };

// The monitoring program's arguments for one event: one element per switch, passed as an
// argument vector and never through a shell, so a recorder's name or address stays one value
// whatever bytes it holds. No password is ever among them.
//
//   /run:slave  /service:live|playback  /sitename:<name, or "Callback">  /siteaddr:<address>
//   /siteport:<port, plus 1 for playback>  and for playback /time:<yyyy-mm-dd hh:mm:ss>
std::vector<std::string> makeLaunchArguments(const CallbackEventInfo& event, LaunchService service);

}  // namespace notifier
