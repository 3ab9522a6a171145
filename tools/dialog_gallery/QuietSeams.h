#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/UiLoop.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"

namespace gallery {

// The windows' seams where nobody answers (the gallery's windows, the dialogs' benchmarks):
// nothing is chosen, asked or connected.
class QuietSeams final : public monitor::MessageBoxes,
                         public monitor::FileChooser,
                         public platform::IUiMessageHandler {
public:
    monitor::MessageAnswer show(monitor::MessageIcon, std::string_view, std::string_view,
                                monitor::MessageButtons) override {
        return monitor::MessageAnswer::cancel;
    }
    std::optional<std::string> openFile(const monitor::FileChoice&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const monitor::FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
    void handleMessage(platform::UiMessage&) override {}
};

}  // namespace gallery
