#pragma once

#include <cstdint>
#include <filesystem>

// The notice to the notification program that groups of settings changed, so that it reads
// them again: "SETTINGS n" on its message channel, n the group flags as an unsigned 32-bit
// number (all groups, -1, travels as 4294967295).
namespace monitor {

class ISettingsNotice {
public:
    virtual ~ISettingsNotice() = default;
    // Never throws: a notification program that is not running, does not answer or refuses is
    // no failure of the caller.
    virtual void settingsChanged(int flags) noexcept = 0;
};

// The notice over the channel. The wait for the answer never passes the time-out on the process
// clock, so a hung notification program cannot freeze the main window.
class ChannelSettingsNotice final : public ISettingsNotice {
public:
    static constexpr std::uint32_t kTimeoutMs = 1000;

    // socketPath: the notification program's socket; empty: the channel's own place, looked up
    // at each notice.
    explicit ChannelSettingsNotice(std::filesystem::path socketPath = {},
                                   std::uint32_t timeoutMs = kTimeoutMs);

    // Sends the notice and waits for the answer; what goes wrong is traced.
    void settingsChanged(int flags) noexcept override;

private:
    std::filesystem::path _socketPath;
    std::uint32_t _timeoutMs;
};

}  // namespace monitor
