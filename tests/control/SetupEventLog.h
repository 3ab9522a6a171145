#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/Velmora.h"

namespace velmora::testing {

// The setup session's upgrade, export and import events as the host was told them, one line
// each in the order fired. A test adds the connection events in the form it checks.
class SetupEventLog : public IVelmoraEvents {
public:
    std::vector<std::string> fired;
    void UpgradeReadyReceived(std::string_view code, std::int32_t infoLength, bool littleEndian) override {
        fired.push_back("UpgradeReadyReceived " + std::string(code) + " " + std::to_string(infoLength) + " " +
                        (littleEndian ? "1" : "0"));
    }
    void UpgradeCompleted() override { fired.push_back("UpgradeCompleted"); }
    void UpgradeFailed(std::int32_t reason, std::int32_t error) override {
        fired.push_back("UpgradeFailed " + std::to_string(reason) + " " + std::to_string(error));
    }
    void ExportReceived(std::int16_t handle, std::int32_t fileType) override {
        fired.push_back("ExportReceived " + std::to_string(handle) + " " + std::to_string(fileType));
    }
    void ImportReceived(std::int16_t handle) override {
        fired.push_back("ImportReceived " + std::to_string(handle));
    }
};

}  // namespace velmora::testing
