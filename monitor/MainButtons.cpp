/*
 * Keeps the main window's buttons, the list of those that hold their pressed image and the radio
 * rings as constant tables, and hands them out as views without copying. The tables are joined by
 * command number alone, so a number changed in one has to be changed in the others. The views and
 * row pointers refer to static storage and stay valid for the whole run. Apart from the look-up by
 * command and the sum that gives a layout button's number, there is no logic here.
 */
#include "monitor/MainButtons.h"

#include <algorithm>
#include <array>

namespace monitor {

namespace {

// The number of the 1x1 button, which is also the first entry of kLayoutRing.
// layoutButtonCommand() counts up from it, so the eight layout commands have to stay consecutive.
constexpr int kFirstLayoutButton = 4108;

// clang-format off
constexpr std::array<MainButton, 55> kButtons{{
    {4096, ButtonKind::Plain, ButtonPlacement::ByAlignment, 100, 100, {TooltipKind::Language, "IDS_CLOSE"}},  // Close
    {4097, ButtonKind::Plain, ButtonPlacement::ByAlignment, 101, 104, {TooltipKind::Language, "IDS_MAXIMIZE"}},  // Maximize
    {4098, ButtonKind::Plain, ButtonPlacement::ByAlignment, 102, 108, {TooltipKind::Language, "IDS_MINIMIZE"}},  // Minimize
    {4099, ButtonKind::Plain, ButtonPlacement::ByAlignment, 103, 112, {TooltipKind::Language, "IDS_RESTORE"}},  // Restore
    {4100, ButtonKind::Plain, ButtonPlacement::ByAlignment, 104, 116, {TooltipKind::Language, "IDS_FULL_SCREEN"}},  // FullScreen
    {4101, ButtonKind::Plain, ButtonPlacement::ByAlignment, 105, 120, {TooltipKind::Language, "IDS_VOLUME"}},  // Volume
    {4102, ButtonKind::Plain, ButtonPlacement::ByAlignment, 106, 124, {TooltipKind::Language, "IDS_VOLUME"}},  // VolumeMuted
    {4103, ButtonKind::Plain, ButtonPlacement::ByAlignment, 107, 128, {TooltipKind::Language, "IDS_SETUP"}},  // SetupMenu
    {4104, ButtonKind::Radio, ButtonPlacement::ByAlignment, 109, 132, {TooltipKind::Language, "IDS_REMOTE_LIVE"}},  // LiveMode
    {4105, ButtonKind::Radio, ButtonPlacement::ByAlignment, 110, 136, {TooltipKind::Language, "IDS_REMOTE_PLAYBACK"}},  // PlaybackMode
    {4106, ButtonKind::Plain, ButtonPlacement::ByAlignment, 111, 140, {TooltipKind::Language, "IDS_CONNECT"}},  // Connect
    {4107, ButtonKind::Plain, ButtonPlacement::ByAlignment, 112, 144, {TooltipKind::Language, "IDS_DISCONNECT"}},  // Disconnect
    {4108, ButtonKind::Radio, ButtonPlacement::ByAlignment, 113, 148, {TooltipKind::Fixed, "1x1"}},  // Layout1
    {4109, ButtonKind::Radio, ButtonPlacement::ByAlignment, 114, 152, {TooltipKind::Fixed, "2x2"}},  // Layout4
    {4110, ButtonKind::Radio, ButtonPlacement::ByAlignment, 115, 156, {TooltipKind::Fixed, "3x3"}},  // Layout9
    {4111, ButtonKind::Radio, ButtonPlacement::ByAlignment, 116, 160, {TooltipKind::Fixed, "4x4"}},  // Layout16
    {4112, ButtonKind::Radio, ButtonPlacement::ByAlignment, 117, 164, {TooltipKind::Fixed, "5x5"}},  // Layout25
    {4113, ButtonKind::Radio, ButtonPlacement::ByAlignment, 118, 168, {TooltipKind::Fixed, "6x6"}},  // Layout36
    {4114, ButtonKind::Radio, ButtonPlacement::ByAlignment, 119, 172, {TooltipKind::Fixed, "7x7"}},  // Layout49
    {4115, ButtonKind::Radio, ButtonPlacement::ByAlignment, 120, 176, {TooltipKind::Fixed, "8x8"}},  // Layout64
    {4116, ButtonKind::Plain, ButtonPlacement::ByAlignment, 121, 180, {TooltipKind::Language, "IDS_NEXT_PAGE"}},  // NextPage
    {4117, ButtonKind::Plain, ButtonPlacement::ByAlignment, 122, 184, {TooltipKind::Language, "IDS_PREVIOUS_PAGE"}},  // PreviousPage
    {4118, ButtonKind::Plain, ButtonPlacement::AfterSitePanel, 123, 188, {TooltipKind::None, ""}},  // ShowSitePanel
    {4119, ButtonKind::Plain, ButtonPlacement::AfterSitePanel, 124, 192, {TooltipKind::None, ""}},  // HideSitePanel
    {4120, ButtonKind::Plain, ButtonPlacement::BeforeToolPanel, 124, 192, {TooltipKind::None, ""}},  // ShowToolPanel
    {4121, ButtonKind::Plain, ButtonPlacement::BeforeToolPanel, 123, 188, {TooltipKind::None, ""}},  // HideToolPanel
    {4122, ButtonKind::Plain, ButtonPlacement::ByAlignment, 125, 196, {TooltipKind::Language, "IDS_GO_TO_BEGINNING"}},  // GoToBeginning
    {4123, ButtonKind::Plain, ButtonPlacement::ByAlignment, 126, 200, {TooltipKind::Language, "IDS_REVERSE_PLAY"}},  // ReversePlay
    {4124, ButtonKind::Plain, ButtonPlacement::ByAlignment, 127, 204, {TooltipKind::Language, "IDS_REVERSE_PLAY"}},  // ReversePlay2
    {4125, ButtonKind::Plain, ButtonPlacement::ByAlignment, 127, 208, {TooltipKind::Language, "IDS_REVERSE_PLAY"}},  // ReversePlay3
    {4126, ButtonKind::Plain, ButtonPlacement::ByAlignment, 128, 212, {TooltipKind::Language, "IDS_STEP_PREVIOUS"}},  // StepBack
    {4127, ButtonKind::Plain, ButtonPlacement::ByAlignment, 129, 216, {TooltipKind::Language, "IDS_PAUSE"}},  // Pause
    {4128, ButtonKind::Plain, ButtonPlacement::ByAlignment, 130, 220, {TooltipKind::Language, "IDS_STEP_NEXT"}},  // StepForward
    {4129, ButtonKind::Plain, ButtonPlacement::ByAlignment, 131, 224, {TooltipKind::Language, "IDS_PLAY"}},  // Play
    {4130, ButtonKind::Plain, ButtonPlacement::ByAlignment, 132, 228, {TooltipKind::Language, "IDS_PLAY"}},  // Play2
    {4131, ButtonKind::Plain, ButtonPlacement::ByAlignment, 132, 232, {TooltipKind::Language, "IDS_PLAY"}},  // Play3
    {4132, ButtonKind::Plain, ButtonPlacement::ByAlignment, 133, 236, {TooltipKind::Language, "IDS_GO_TO_END"}},  // GoToEnd
    {4133, ButtonKind::Radio, ButtonPlacement::ByAlignment, 134, 240, {TooltipKind::Language, "IDS_CALENDAR_SEARCH"}},  // CalendarSearch
    {4134, ButtonKind::Radio, ButtonPlacement::ByAlignment, 135, 244, {TooltipKind::Language, "IDS_EVENT_SEARCH"}},  // EventSearch
    {4135, ButtonKind::Radio, ButtonPlacement::ByAlignment, 136, 248, {TooltipKind::Language, "IDS_TEXTIN_SEARCH"}},  // TextInSearch
    {4136, ButtonKind::Radio, ButtonPlacement::KeptWhereCreated, 137, 264, {TooltipKind::None, ""}},  // SiteTreeTab
    {4137, ButtonKind::Radio, ButtonPlacement::KeptWhereCreated, 138, 268, {TooltipKind::None, ""}},  // FavoriteTreeTab
    {4138, ButtonKind::Radio, ButtonPlacement::KeptWhereCreated, 139, 272, {TooltipKind::None, ""}},  // DiscoveredTreeTab
    {4139, ButtonKind::Plain, ButtonPlacement::ByAlignment, 140, 252, {TooltipKind::None, ""}},  // Add
    {4140, ButtonKind::Plain, ButtonPlacement::ByAlignment, 141, 260, {TooltipKind::None, ""}},  // Edit
    {4141, ButtonKind::Plain, ButtonPlacement::ByAlignment, 142, 256, {TooltipKind::None, ""}},  // Remove
    {4142, ButtonKind::Check, ButtonPlacement::ByAlignment, 143, 276, {TooltipKind::Language, "IDS_VOICE_TRANSMISSION"}},  // Voice
    {4143, ButtonKind::Check, ButtonPlacement::ByAlignment, 145, 280, {TooltipKind::Language, "IDS_SEQUENCE"}},  // Sequence
    {4144, ButtonKind::Plain, ButtonPlacement::ByAlignment, 144, 284, {TooltipKind::Language, "IDS_SCREENSHOT"}},  // Screenshot
    {4146, ButtonKind::Plain, ButtonPlacement::ByAlignment, 147, 292, {TooltipKind::Language, "IDS_STORAGE"}},  // Storage
    {4147, ButtonKind::Plain, ButtonPlacement::ByAlignment, 148, 296, {TooltipKind::Language, "IDS_BACKUP"}},  // Backup
    {4148, ButtonKind::Radio, ButtonPlacement::ByAlignment, 149, 300, {TooltipKind::Language, "IDS_PTZ"}},  // PtzTab
    {4149, ButtonKind::Radio, ButtonPlacement::ByAlignment, 150, 304, {TooltipKind::Language, "IDS_DVR"}},  // DvrStatusTab
    {4150, ButtonKind::Radio, ButtonPlacement::ByAlignment, 151, 308, {TooltipKind::Language, "IDS_TEXT_IN"}},  // TextInTab
    {4151, ButtonKind::Radio, ButtonPlacement::ByAlignment, 152, 312, {TooltipKind::Language, "IDS_GPS"}},  // MapTab
}};
// clang-format on

constexpr std::array kKeepPressed{4103, 4106, 4107, 4139, 4140, 4141, 4144, 4146, 4147};

// The twenty entries of the five rings are exactly the rows of kind Radio in kButtons, each in one
// ring. A new radio button needs a place in a ring as well as its row. In this ring position 0 is
// live and 1 is playback, like the argument of setMode in MainDispatch.cpp.
constexpr std::array kModeRing{4104, 4105};
// The position is the screen layout index, and the grid has one more row and column than that:
// 4111 stands at 3 and is the 4x4 button, with 16 views.
constexpr std::array kLayoutRing{4108, 4109, 4110, 4111, 4112, 4113, 4114, 4115};
// Calendar, event, text-in: positions 0 to 2 match the arguments of openSearchPanel in
// MainDispatch.cpp.
constexpr std::array kSearchRing{4133, 4134, 4135};
// Sites, favorites, discovered sites: the same 0 to 2 as the arguments of selectTreeTab.
constexpr std::array kTreeTabRing{4136, 4137, 4138};
// Not in number order on purpose of the tab index: the DVR status tab (4149) is 0 and PTZ (4148)
// is 1, as in the arguments of selectToolTab. Sorting this ring would swap the two.
constexpr std::array kToolTabRing{4149, 4148, 4150, 4151};
// Spans let rings of different lengths share one array. The 5 is written out, so a sixth ring does
// not compile until it is raised, while removing a ring without lowering it leaves an empty span
// at the end.
constexpr std::array<std::span<const int>, 5> kRings{kModeRing, kLayoutRing, kSearchRing, kTreeTabRing,
                                                     kToolTabRing};

}  // namespace

std::span<const MainButton> mainButtons() {
    return kButtons;
}

// Command is the one field that is unique to a row. Layout and image ids repeat: 4118 and 4121
// both use layout 123 and images from 188, so neither can identify a button.
const MainButton* findMainButton(int command) {
    const auto found = std::find_if(kButtons.begin(), kButtons.end(),
                                    [command](const MainButton& b) { return b.command == command; });
    // The end test comes before the dereference. Command 4145 and numbers outside 4096 to 4151 end
    // up here as null, so the caller has to test the result.
    return found == kButtons.end() ? nullptr : &*found;
}

// All nine are rows of kind Plain; the check and radio buttons are not listed.
std::span<const int> keepPressedButtons() {
    return kKeepPressed;
}

// The outer view goes over the rings and each inner one over a ring's commands: radioRings()[4][0]
// is 4149, the first tool tab.
std::span<const std::span<const int>> radioRings() {
    return kRings;
}

// Index 0 gives 4108 and index 7 gives 4115. The range is the caller's to keep, as the sum is not
// checked: 8 would give 4116, the next page button.
int layoutButtonCommand(int layoutIndex) {
    return kFirstLayoutButton + layoutIndex;
}

}  // namespace monitor
