#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dialogs {

// The rules of the connection dialog, its pages and the site dialog, without a window.

// The page keys of the connection dialog's tabs.
enum class ConnectPageKey { site = 0, favorite = 1, autoSite = 2, backup = 3, storage = 4 };

// The dialog's modes: live view, playback, remote setup.
enum class ConnectMode { live = 0, playback = 1, remoteSetup = 2 };

// The tabs of a mode, in their order; an unknown mode has none.
std::vector<ConnectPageKey> pageKeysOf(int mode);

// The user right a mode needs to connect (0x100, 0x10000, 0x1000000); 0 for an unknown mode,
// which no user holds in the sense that Connect then stays disabled.
std::uint32_t connectRightOf(int mode);

// The buttons of the connection dialog for the current page's state.
struct ConnectButtons {
    bool add = false;
    bool edit = false;
    bool remove = false;
    bool connect = false;
    bool operator==(const ConnectButtons&) const = default;
};

// The rows the sites and favorites tables hold at most, so Add stops there.
inline constexpr int kConnectRowCap = 1000;

// The buttons for a page's row count and first selected row (-1 for none), the logged-in
// user's authority and the dialog's mode. Add, Edit and Remove act only on the sites and
// favorites pages and need the setup right; Connect needs the mode's right and a selection.
ConnectButtons connectButtonsFor(ConnectPageKey page, int rowCount, int firstSelected,
                                 std::uint32_t authority, int mode);

// The live port typed into the site dialog: digits only, 1 to 65533 so that the playback and
// setup ports (p + 1, p + 2) still fit; anything else, an overlong number included, is none.
std::optional<int> parseLivePort(std::string_view text);
inline constexpr int kMinLivePort = 1;
inline constexpr int kMaxLivePort = 65533;

// The address without its leading and trailing blanks, or none when what is left is empty or
// holds a blank or a control character.
std::optional<std::string> cleanAddress(std::string_view text);

// The width of a list's last column: what the header leaves after the other columns, less a
// vertical scroll bar's width once the list holds scrollRoomFrom rows or more; never below 0.
int lastColumnWidth(int headerWidth, std::span<const int> otherWidths, int rowCount, int scrollRoomFrom,
                    int scrollBarWidth);

// The rows from which the pages leave room for a scroll bar: the record pages and the storage
// pages.
inline constexpr int kRecordPageScrollRows = 29;
inline constexpr int kStoragePageScrollRows = 27;

}  // namespace dialogs
