#pragma once

// The one place where code names look-and-feel ids: a namespace per section of Lnf.xml, each id
// a named constant. Every id named here is present in the shipped look-and-feel (the kit check
// enforces it); later windows add theirs.
namespace app::lnf_ids {

namespace constants {
inline constexpr int kScrollBarWidth = 1;  // width of a vertical scroll bar, height of a horizontal one
inline constexpr int kHeaderHeight = 2;    // height of a list header
inline constexpr int kTreeIndent = 3;      // indent of one tree level
inline constexpr int kRowHeight = 4;       // list and tree rows without an image list
}  // namespace constants

namespace colors {
inline constexpr int kWindowBackground = 1;
inline constexpr int kWindowText = 2;
inline constexpr int kSelectionBackground = 3;
inline constexpr int kSelectionText = 4;
inline constexpr int kDisabledText = 5;
inline constexpr int kBorder = 6;
inline constexpr int kLevelBarBackground = 20;
inline constexpr int kLevelBarLow = 21;
inline constexpr int kLevelBarMiddle = 22;
inline constexpr int kLevelBarHigh = 23;
}  // namespace colors

namespace layouts {
inline constexpr int kGalleryButton = 1;    // the control gallery's sample button
inline constexpr int kGalleryCheckBox = 2;  // the control gallery's sample check box
}  // namespace layouts

namespace images {
// A push button's states.
inline constexpr int kButtonNormal = 1;
inline constexpr int kButtonHover = 2;
inline constexpr int kButtonPressed = 3;
inline constexpr int kButtonDisabled = 4;
// A check box's states.
inline constexpr int kCheckBoxOff = 10;
inline constexpr int kCheckBoxOn = 11;
inline constexpr int kCheckBoxOffDisabled = 12;
inline constexpr int kCheckBoxOnDisabled = 13;
// A scroll bar's images 0 to 13: track, the two arrows' four states each, thumb parts.
inline constexpr int kScrollBarFirst = 20;
inline constexpr int kScrollBarCount = 14;
// A list header's images 0 to 3: background, separator, sort up, sort down.
inline constexpr int kHeaderFirst = 40;
inline constexpr int kHeaderCount = 4;
// A drop-down box's images 3 to 6: its drop button's four states.
inline constexpr int kDropButtonFirst = 50;
inline constexpr int kDropButtonCount = 4;
// The tool panel's radio button, images 100 to 103.
inline constexpr int kToolPanelRadioFirst = 100;
inline constexpr int kToolPanelRadioCount = 4;
}  // namespace images

namespace image_lists {
// The trees' icons: 0 collapsed group, 1 expanded group, 2 site, 3 camera.
inline constexpr int kTree = 1;
}  // namespace image_lists

// The notification program's own look (lnf/callback of the kit): its window gives some ids,
// such as layout 1, meanings of their own, so they live in a look-and-feel of their own.
namespace callback_colors {
// The list's colours 0 to 5: background, text, selection background and text, disabled text,
// border.
inline constexpr int kListFirst = 1;
inline constexpr int kListCount = 6;
inline constexpr int kHeaderText = 10;
}  // namespace callback_colors

namespace callback_layouts {
inline constexpr int kWindow = 1;  // the window's design size
// The frame's buttons: close, maximise, to tray, restore.
inline constexpr int kFrameButtonFirst = 100;
inline constexpr int kFrameButtonCount = 4;
// The bottom buttons: live, playback, clear, log, setup.
inline constexpr int kCommandButtonFirst = 200;
inline constexpr int kCommandButtonCount = 5;
}  // namespace callback_layouts

namespace callback_images {
inline constexpr int kIcon = 1;  // the window's and the tray's icon
// The frame: top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
inline constexpr int kFrameFirst = 10;
inline constexpr int kFrameCount = 8;
// The bottom buttons' four images each, live first.
inline constexpr int kCommandButtonFirst = 100;
inline constexpr int kCommandButtonCount = 20;
// The list's horizontal (200 to 212) and vertical (213 to 226) scroll bars.
inline constexpr int kScrollBarFirst = 200;
inline constexpr int kScrollBarCount = 27;
// The list header: sort up, background, separator, sort down.
inline constexpr int kHeaderFirst = 300;
inline constexpr int kHeaderCount = 4;
// The frame buttons' four images each, close first.
inline constexpr int kFrameButtonFirst = 400;
inline constexpr int kFrameButtonCount = 16;
}  // namespace callback_images

namespace callback_image_lists {
inline constexpr int kEventTypes = 1;  // an icon per event type
}  // namespace callback_image_lists

}  // namespace app::lnf_ids
