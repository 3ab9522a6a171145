/*
 * Decides what the connection dialog offers from plain values, keeping no state between calls. A
 * mode number selects the tabs and the needed user right, which connectButtonsFor combines with
 * the row count and selection. The remaining functions check typed port and address text and size
 * a list's last column.
 */
#include "dialogs/ConnectRules.h"

#include <algorithm>
#include <numeric>

#include "app/User.h"

namespace dialogs {

std::vector<ConnectPageKey> pageKeysOf(int mode) {
    using enum ConnectPageKey;
    switch (static_cast<ConnectMode>(mode)) {
        case ConnectMode::live:
            return {site, favorite, autoSite};
        case ConnectMode::playback:
            return {site, autoSite, backup, storage};
        case ConnectMode::remoteSetup:
            return {site, autoSite};
    }
    return {};
}

std::uint32_t connectRightOf(int mode) {
    switch (static_cast<ConnectMode>(mode)) {
        case ConnectMode::live:
            return app::User::kRemoteLive;
        case ConnectMode::playback:
            return app::User::kRemotePlayback;
        case ConnectMode::remoteSetup:
            return app::User::kRemoteSetup;
    }
    return 0;
}

ConnectButtons connectButtonsFor(ConnectPageKey page, int rowCount, int firstSelected,
                                 std::uint32_t authority, int mode) {
    const bool selected = firstSelected >= 0 && firstSelected < rowCount;
    const std::uint32_t right = connectRightOf(mode);
    ConnectButtons buttons;
    // The test against 0 matters: with no right required the mask comparison holds for every user,
    // so an unknown mode would enable Connect.
    buttons.connect = right != 0 && (authority & right) == right && selected;
    if (page == ConnectPageKey::site || page == ConnectPageKey::favorite) {
        const bool setup = (authority & app::User::kSetup) != 0;
        buttons.add = setup && rowCount < kConnectRowCap;
        buttons.edit = setup && selected;
        buttons.remove = setup && selected;
    }
    return buttons;
}

std::optional<int> parseLivePort(std::string_view text) {
    // At most five digits keep the value below 100000, so port cannot overflow; leading zeros
    // count, and "00080" passes as 80.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    int port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < kMinLivePort || port > kMaxLivePort)
        return std::nullopt;
    return port;
}

namespace {

bool isBlankOrControl(char c) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 letters, would be negative where char is
    // signed and count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::string> cleanAddress(std::string_view text) {
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    // Text of blanks alone leaves first at the end and last at the beginning, so this catches it
    // as well as empty text.
    if (first >= last)
        return std::nullopt;
    const std::string_view inner(first, static_cast<std::size_t>(last - first));
    if (std::any_of(inner.begin(), inner.end(), isBlankOrControl))
        return std::nullopt;
    return std::string(inner);
}

int lastColumnWidth(int headerWidth, std::span<const int> otherWidths, int rowCount, int scrollRoomFrom,
                    int scrollBarWidth) {
    int width = headerWidth - std::accumulate(otherWidths.begin(), otherWidths.end(), 0);
    if (rowCount >= scrollRoomFrom)
        width -= scrollBarWidth;
    return std::max(width, 0);
}

}  // namespace dialogs
