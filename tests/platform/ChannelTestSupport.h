#pragma once

#include "tests/support/TemporaryFolder.h"

namespace platform::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ChannelTempFolder : public foundation::testing::TemporaryFolder {
public:
    ChannelTempFolder() : TemporaryFolder("torvo-channel") {}
};

}  // namespace platform::testing
