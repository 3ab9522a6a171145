#pragma once

// The one place where code names look-and-feel ids: a namespace per section of Lnf.xml, each id
// a named constant. Every id named here is present in the shipped look-and-feel (the kit check
// enforces it); later windows add theirs. The monitoring program's main window owns the low ids
// of the default look; the control gallery's samples live from 9000 up, where no window of the
// programs looks.
#include <array>

namespace app::lnf_ids {

namespace constants {
inline constexpr int kSitePanelWidth = 1;
inline constexpr int kToolPanelWidth = 2;
// The control gallery's samples.
inline constexpr int kScrollBarWidth = 9001;  // width of a vertical scroll bar, height of a horizontal one
inline constexpr int kHeaderHeight = 9002;    // height of a list header
inline constexpr int kTreeIndent = 9003;      // indent of one tree level
inline constexpr int kRowHeight = 9004;       // list and tree rows without an image list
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
// The volume pop-up's level bar, keys 0 to 4 of its look: background, unlit and lit segment,
// then the same two while disabled.
inline constexpr int kVolumeBarBackground = 103;
inline constexpr int kVolumeBarLit = 104;
inline constexpr int kVolumeBarUnlit = 105;
inline constexpr int kVolumeBarLitDisabled = 106;
inline constexpr int kVolumeBarUnlitDisabled = 107;
// The screen control's colours, in the order of its colour properties: background, covert
// background, video-loss background, text, border, marked border, dragging border.
inline constexpr int kScreenColorFirst = 108;
inline constexpr int kScreenColorCount = 7;
// The main window's popup menus, keys 0 to 8 of their look.
inline constexpr int kMenuColorFirst = 115;
inline constexpr int kMenuColorCount = 9;
inline constexpr int kBandwidthText = 124;  // the main window's bandwidth display
// The site-panel trees' look, keys 0-5: background, recorder text, camera text, selection
// background and text, frame.
inline constexpr int kTreeColorFirst = 234;
inline constexpr int kTreeColorCount = 6;
// The event and text-in search panels: the check boxes' background, the captions, a spare, the
// section labels and their dotted lines; the date box's background, text and frame; the lists'
// disabled text.
inline constexpr int kSearchCheckBoxBackground = 190;
inline constexpr int kSearchCaption = 191;
inline constexpr int kSearchSpare = 192;
inline constexpr int kSearchSectionLabel = 193;
inline constexpr int kSearchDottedLine = 194;
inline constexpr int kDateBoxBackground = 218;
inline constexpr int kDateBoxText = 219;
inline constexpr int kDateBoxFrame = 220;
inline constexpr int kSearchListDisabledText = 225;
// The text-in search panel's text box: background, text, frame.
inline constexpr int kSearchTextBoxBackground = 231;
inline constexpr int kSearchTextBoxText = 232;
inline constexpr int kSearchTextBoxFrame = 233;
// The text-in panel's list: background (also its grid), text, selected background and text;
// frame.
inline constexpr int kTextInListBackground = 221;
inline constexpr int kTextInListText = 222;
inline constexpr int kTextInListSelection = 223;
inline constexpr int kTextInListSelectionText = 224;
inline constexpr int kTextInListFrame = 226;
// The tool panels' check box texts: normal, hover and pressed; disabled.
inline constexpr int kPanelCheckBoxText = 227;
inline constexpr int kPanelCheckBoxTextDisabled = 228;
// The calendar search panel and its month calendar (keys of their looks): the calendar's
// background; the day buttons' backgrounds, borders and texts; the panel's title, weekday and
// time texts; the time table's bands, grid and hour labels.
inline constexpr int kCalendarBackground = 200;
inline constexpr int kDayButtonChecked = 201;  // also the time table's cursor
inline constexpr int kDayButtonBorder = 202;
inline constexpr int kDayText = 203;  // also the panel's title and weekday letters
inline constexpr int kDayTextChecked = 204;
inline constexpr int kSundayText = 205;
inline constexpr int kSundayTextChecked = 206;
inline constexpr int kSaturdayText = 207;
inline constexpr int kSaturdayTextChecked = 208;
inline constexpr int kDayTextDisabled = 209;
inline constexpr int kDayBackgroundHover = 210;
inline constexpr int kTimeTableSummaryBand = 211;
inline constexpr int kTimeTableBandLight = 212;
inline constexpr int kTimeTableBandDark = 213;
inline constexpr int kTimeTableGrid = 214;
inline constexpr int kSelectedTimeText = 215;
inline constexpr int kTimeTableLabel = 216;
// The search panels' snapshot box: its fill and outline.
inline constexpr int kSnapshotFill = 229;
inline constexpr int kSnapshotOutline = 230;
// The DVR status and PTZ panels.
inline constexpr int kPanelBackground = 240;
inline constexpr int kPanelFrame = 241;
inline constexpr int kPanelSiteBox = 242;
inline constexpr int kPanelSiteBoxFrame = 243;
inline constexpr int kPanelText = 244;
inline constexpr int kPanelDottedLine = 245;
inline constexpr int kDvrIndicatorBackground = 246;
inline constexpr int kDvrGrid = 247;
}  // namespace colors

namespace layouts {
inline constexpr int kMainWindow = 1;      // the designed window
inline constexpr int kScreen = 2;          // the screen control
inline constexpr int kTree = 3;            // each site-panel tree
inline constexpr int kToolPanel = 4;       // each tool panel, from the panel's left edge
inline constexpr int kBandwidthImage = 5;  // the bandwidth indicator
inline constexpr int kBandwidthText = 6;   // the bandwidth text
// The buttons' positions; the button takes the size of its first image.
inline constexpr int kButtonClose = 100;
inline constexpr int kButtonMaximize = 101;
inline constexpr int kButtonMinimize = 102;
inline constexpr int kButtonRestore = 103;
inline constexpr int kButtonFullScreen = 104;
inline constexpr int kButtonVolume = 105;
inline constexpr int kButtonVolumeMuted = 106;
inline constexpr int kButtonSetupMenu = 107;
inline constexpr int kButtonLiveMode = 109;
inline constexpr int kButtonPlaybackMode = 110;
inline constexpr int kButtonConnect = 111;
inline constexpr int kButtonDisconnect = 112;
inline constexpr int kButtonLayout1 = 113;
inline constexpr int kButtonLayout4 = 114;
inline constexpr int kButtonLayout9 = 115;
inline constexpr int kButtonLayout16 = 116;
inline constexpr int kButtonLayout25 = 117;
inline constexpr int kButtonLayout36 = 118;
inline constexpr int kButtonLayout49 = 119;
inline constexpr int kButtonLayout64 = 120;
inline constexpr int kButtonNextPage = 121;
inline constexpr int kButtonPreviousPage = 122;
inline constexpr int kButtonSitePanelShow = 123;
inline constexpr int kButtonSitePanelHide = 124;
inline constexpr int kButtonGoToBeginning = 125;
inline constexpr int kButtonReversePlay = 126;
inline constexpr int kButtonReversePlayOther = 127;
inline constexpr int kButtonStepBack = 128;
inline constexpr int kButtonPause = 129;
inline constexpr int kButtonStepForward = 130;
inline constexpr int kButtonPlay = 131;
inline constexpr int kButtonPlayOther = 132;
inline constexpr int kButtonGoToEnd = 133;
inline constexpr int kButtonCalendarSearch = 134;
inline constexpr int kButtonEventSearch = 135;
inline constexpr int kButtonTextInSearch = 136;
inline constexpr int kButtonSiteTreeTab = 137;
inline constexpr int kButtonFavoriteTreeTab = 138;
inline constexpr int kButtonDiscoveredTreeTab = 139;
inline constexpr int kButtonAdd = 140;
inline constexpr int kButtonEdit = 141;
inline constexpr int kButtonRemove = 142;
inline constexpr int kButtonVoice = 143;
inline constexpr int kButtonScreenshot = 144;
inline constexpr int kButtonSequence = 145;
inline constexpr int kButtonStorage = 147;
inline constexpr int kButtonBackup = 148;
inline constexpr int kButtonPtzTab = 149;
inline constexpr int kButtonDvrStatusTab = 150;
inline constexpr int kButtonTextInTab = 151;
inline constexpr int kButtonMapTab = 152;
// The volume pop-up: its level bar, and where its mute and unmute buttons sit.
inline constexpr int kVolumeBar = 200;
inline constexpr int kVolumeMuteButton = 201;
inline constexpr int kVolumeUnmuteButton = 202;
inline constexpr int kCalendarSearchPanel = 210;
inline constexpr int kEventSearchPanel = 211;
inline constexpr int kTextInSearchPanel = 212;
inline constexpr int kGalleryButton = 9001;    // the control gallery's sample button
inline constexpr int kGalleryCheckBox = 9002;  // the control gallery's sample check box
}  // namespace layouts

namespace images {
// The main window's frame: corners at their sizes, edges stretched between them; the variants
// with a side panel shown stand in for the plain corners, and the panel edges join them.
inline constexpr int kFrameTopLeft = 10;  // its height is the title strip's
inline constexpr int kFrameTopLeftSitePanel = 11;
inline constexpr int kFrameTopMiddle = 12;
inline constexpr int kFrameTopRight = 13;
inline constexpr int kFrameTopRightToolPanel = 14;
inline constexpr int kFrameLeft = 15;
inline constexpr int kFrameSitePanelEdge = 16;
inline constexpr int kFrameRight = 17;
inline constexpr int kFrameToolPanelEdge = 18;
inline constexpr int kFrameBottomLeft = 19;
inline constexpr int kFrameBottomLeftSitePanel = 20;
inline constexpr int kFrameBottomMiddle = 21;
inline constexpr int kFrameBottomRight = 22;  // its size is the sizing corner's
inline constexpr int kFrameBottomRightToolPanel = 23;
// The bandwidth indicator: something flows, nothing flows.
inline constexpr int kBandwidthActive = 24;
inline constexpr int kBandwidthIdle = 25;
// A push button's states.
inline constexpr int kButtonNormal = 1;
inline constexpr int kButtonHover = 2;
inline constexpr int kButtonPressed = 3;
inline constexpr int kButtonDisabled = 4;
// A check box's states.
inline constexpr int kCheckBoxOff = 9010;
inline constexpr int kCheckBoxOn = 9011;
inline constexpr int kCheckBoxOffDisabled = 9012;
inline constexpr int kCheckBoxOnDisabled = 9013;
// A scroll bar's images 0 to 13: track, the two arrows' four states each, thumb parts.
inline constexpr int kScrollBarFirst = 9020;
inline constexpr int kScrollBarCount = 14;
// The site-panel trees' scroll bars, states 0 to 13 as a scroll bar's above.
inline constexpr std::array<int, kScrollBarCount> kTreeVerticalScrollBar{
    1100, 1105, 1106, 1107, 1108, 1109, 1110, 1111, 1112, 1101, 1102, 1103, 1104, 1126};
inline constexpr std::array<int, kScrollBarCount> kTreeHorizontalScrollBar{
    1113, 1118, 1119, 1120, 1121, 1122, 1123, 1124, 1125, 1114, 1115, 1116, 1117, 1126};
// A list header's images 0 to 3: background, separator, sort up, sort down.
inline constexpr int kHeaderFirst = 40;
inline constexpr int kHeaderCount = 4;
// A drop-down box's images 3 to 6: its drop button's four states.
inline constexpr int kDropButtonFirst = 50;
inline constexpr int kDropButtonCount = 4;
// The gallery's tool-panel radio button.
inline constexpr int kToolPanelRadioFirst = 9100;
inline constexpr int kToolPanelRadioCount = 4;
// The buttons' four state images each: normal, hover, pressed, disabled.
inline constexpr int kButtonCloseFirst = 100;
inline constexpr int kButtonCloseCount = 4;
inline constexpr int kButtonMaximizeFirst = 104;
inline constexpr int kButtonMaximizeCount = 4;
inline constexpr int kButtonMinimizeFirst = 108;
inline constexpr int kButtonMinimizeCount = 4;
inline constexpr int kButtonRestoreFirst = 112;
inline constexpr int kButtonRestoreCount = 4;
inline constexpr int kButtonFullScreenFirst = 116;
inline constexpr int kButtonFullScreenCount = 4;
inline constexpr int kButtonVolumeFirst = 120;
inline constexpr int kButtonVolumeCount = 4;
inline constexpr int kButtonVolumeMutedFirst = 124;
inline constexpr int kButtonVolumeMutedCount = 4;
inline constexpr int kButtonSetupMenuFirst = 128;
inline constexpr int kButtonSetupMenuCount = 4;
inline constexpr int kButtonLiveModeFirst = 132;
inline constexpr int kButtonLiveModeCount = 4;
inline constexpr int kButtonPlaybackModeFirst = 136;
inline constexpr int kButtonPlaybackModeCount = 4;
inline constexpr int kButtonConnectFirst = 140;
inline constexpr int kButtonConnectCount = 4;
inline constexpr int kButtonDisconnectFirst = 144;
inline constexpr int kButtonDisconnectCount = 4;
inline constexpr int kButtonLayout1First = 148;
inline constexpr int kButtonLayout1Count = 4;
inline constexpr int kButtonLayout4First = 152;
inline constexpr int kButtonLayout4Count = 4;
inline constexpr int kButtonLayout9First = 156;
inline constexpr int kButtonLayout9Count = 4;
inline constexpr int kButtonLayout16First = 160;
inline constexpr int kButtonLayout16Count = 4;
inline constexpr int kButtonLayout25First = 164;
inline constexpr int kButtonLayout25Count = 4;
inline constexpr int kButtonLayout36First = 168;
inline constexpr int kButtonLayout36Count = 4;
inline constexpr int kButtonLayout49First = 172;
inline constexpr int kButtonLayout49Count = 4;
inline constexpr int kButtonLayout64First = 176;
inline constexpr int kButtonLayout64Count = 4;
inline constexpr int kButtonNextPageFirst = 180;
inline constexpr int kButtonNextPageCount = 4;
inline constexpr int kButtonPreviousPageFirst = 184;
inline constexpr int kButtonPreviousPageCount = 4;
inline constexpr int kButtonSitePanelShowFirst = 188;
inline constexpr int kButtonSitePanelShowCount = 4;
inline constexpr int kButtonSitePanelHideFirst = 192;
inline constexpr int kButtonSitePanelHideCount = 4;
inline constexpr int kButtonGoToBeginningFirst = 196;
inline constexpr int kButtonGoToBeginningCount = 4;
inline constexpr int kButtonReversePlayFirst = 200;
inline constexpr int kButtonReversePlayCount = 4;
inline constexpr int kButtonReversePlay2First = 204;
inline constexpr int kButtonReversePlay2Count = 4;
inline constexpr int kButtonReversePlay3First = 208;
inline constexpr int kButtonReversePlay3Count = 4;
inline constexpr int kButtonStepBackFirst = 212;
inline constexpr int kButtonStepBackCount = 4;
inline constexpr int kButtonPauseFirst = 216;
inline constexpr int kButtonPauseCount = 4;
inline constexpr int kButtonStepForwardFirst = 220;
inline constexpr int kButtonStepForwardCount = 4;
inline constexpr int kButtonPlayFirst = 224;
inline constexpr int kButtonPlayCount = 4;
inline constexpr int kButtonPlay2First = 228;
inline constexpr int kButtonPlay2Count = 4;
inline constexpr int kButtonPlay3First = 232;
inline constexpr int kButtonPlay3Count = 4;
inline constexpr int kButtonGoToEndFirst = 236;
inline constexpr int kButtonGoToEndCount = 4;
inline constexpr int kButtonCalendarSearchFirst = 240;
inline constexpr int kButtonCalendarSearchCount = 4;
inline constexpr int kButtonEventSearchFirst = 244;
inline constexpr int kButtonEventSearchCount = 4;
inline constexpr int kButtonTextInSearchFirst = 248;
inline constexpr int kButtonTextInSearchCount = 4;
inline constexpr int kButtonAddFirst = 252;
inline constexpr int kButtonAddCount = 4;
inline constexpr int kButtonRemoveFirst = 256;
inline constexpr int kButtonRemoveCount = 4;
inline constexpr int kButtonEditFirst = 260;
inline constexpr int kButtonEditCount = 4;
inline constexpr int kButtonSiteTreeTabFirst = 264;
inline constexpr int kButtonSiteTreeTabCount = 4;
inline constexpr int kButtonFavoriteTreeTabFirst = 268;
inline constexpr int kButtonFavoriteTreeTabCount = 4;
inline constexpr int kButtonDiscoveredTreeTabFirst = 272;
inline constexpr int kButtonDiscoveredTreeTabCount = 4;
inline constexpr int kButtonVoiceFirst = 276;
inline constexpr int kButtonVoiceCount = 4;
inline constexpr int kButtonSequenceFirst = 280;
inline constexpr int kButtonSequenceCount = 4;
inline constexpr int kButtonScreenshotFirst = 284;
inline constexpr int kButtonScreenshotCount = 4;
inline constexpr int kButtonStorageFirst = 292;
inline constexpr int kButtonStorageCount = 4;
inline constexpr int kButtonBackupFirst = 296;
inline constexpr int kButtonBackupCount = 4;
inline constexpr int kButtonPtzTabFirst = 300;
inline constexpr int kButtonPtzTabCount = 4;
inline constexpr int kButtonDvrStatusTabFirst = 304;
inline constexpr int kButtonDvrStatusTabCount = 4;
inline constexpr int kButtonTextInTabFirst = 308;
inline constexpr int kButtonTextInTabCount = 4;
inline constexpr int kButtonMapTabFirst = 312;
inline constexpr int kButtonMapTabCount = 4;
// The volume pop-up: its background, which gives its size, and its buttons' four states each.
inline constexpr int kVolumePopupBackground = 1000;
inline constexpr int kVolumeMuteFirst = 1001;
inline constexpr int kVolumeMuteCount = 4;
inline constexpr int kVolumeUnmuteFirst = 1005;
inline constexpr int kVolumeUnmuteCount = 4;
// The PTZ panel: the steering pad under its buttons, and the buttons' four states each.
inline constexpr int kPtzPad = 316;
inline constexpr int kPtzZoomOutFirst = 317;  // also focus near
inline constexpr int kPtzZoomOutCount = 4;
inline constexpr int kPtzZoomInFirst = 321;  // also focus far
inline constexpr int kPtzZoomInCount = 4;
inline constexpr int kPtzSetPresetFirst = 325;
inline constexpr int kPtzSetPresetCount = 4;
inline constexpr int kPtzMovePresetFirst = 329;
inline constexpr int kPtzMovePresetCount = 4;
inline constexpr int kPtzLeftFirst = 333;
inline constexpr int kPtzLeftCount = 4;
inline constexpr int kPtzRightFirst = 337;
inline constexpr int kPtzRightCount = 4;
inline constexpr int kPtzUpFirst = 341;
inline constexpr int kPtzUpCount = 4;
inline constexpr int kPtzDownFirst = 345;
inline constexpr int kPtzDownCount = 4;
inline constexpr int kPtzLeftUpFirst = 349;
inline constexpr int kPtzLeftUpCount = 4;
inline constexpr int kPtzLeftDownFirst = 353;
inline constexpr int kPtzLeftDownCount = 4;
inline constexpr int kPtzRightUpFirst = 357;
inline constexpr int kPtzRightUpCount = 4;
inline constexpr int kPtzRightDownFirst = 361;
inline constexpr int kPtzRightDownCount = 4;
// The DVR status panel's buttons, four states each, and its event pop-up check box's eight.
inline constexpr int kDvrAlarmOutputFirst = 365;
inline constexpr int kDvrAlarmOutputCount = 4;
inline constexpr int kDvrResetAlarmsFirst = 369;
inline constexpr int kDvrResetAlarmsCount = 4;
inline constexpr int kDvrReloadFirst = 373;
inline constexpr int kDvrReloadCount = 4;
inline constexpr int kDvrEventPopupFirst = 1131;
inline constexpr int kDvrEventPopupCount = 8;
// The search panels' close button, four states.
inline constexpr int kSearchCloseFirst = 2000;
inline constexpr int kSearchCloseCount = 4;
// The event and text-in panels' previous- and next-results buttons, four states each.
inline constexpr int kPreviousResultsFirst = 2004;
inline constexpr int kPreviousResultsCount = 4;
inline constexpr int kNextResultsFirst = 2008;
inline constexpr int kNextResultsCount = 4;
// The date box's drop button, four states.
inline constexpr int kDateBoxDropFirst = 1127;
inline constexpr int kDateBoxDropCount = 4;
// The event and text-in panels: background (left, stretched middle, right), the search and
// reload buttons' four states each.
inline constexpr int kSearchPanelLeft = 2200;
inline constexpr int kSearchPanelMiddle = 2201;
inline constexpr int kSearchPanelRight = 2202;
inline constexpr int kSearchFirst = 2203;
inline constexpr int kSearchCount = 4;
inline constexpr int kSearchReloadFirst = 2207;
inline constexpr int kSearchReloadCount = 4;
// The text-in search panel's add, remove and search buttons, four states each.
inline constexpr int kTextInAddFirst = 2304;
inline constexpr int kTextInAddCount = 4;
inline constexpr int kTextInRemoveFirst = 2308;
inline constexpr int kTextInRemoveCount = 4;
inline constexpr int kTextInSearchFirst = 2312;
inline constexpr int kTextInSearchCount = 4;
// The calendar search panel: its background (left, stretched middle, right), the month and
// action buttons' four states each, the time table's zoom buttons, header and bars.
inline constexpr int kCalendarPanelLeft = 2100;
inline constexpr int kCalendarPanelMiddle = 2101;
inline constexpr int kCalendarPanelRight = 2102;
inline constexpr int kPreviousMonthFirst = 2103;
inline constexpr int kPreviousMonthCount = 4;
inline constexpr int kNextMonthFirst = 2107;
inline constexpr int kNextMonthCount = 4;
inline constexpr int kCalendarReloadFirst = 2111;
inline constexpr int kCalendarReloadCount = 4;
inline constexpr int kGoToTimeFirst = 2115;
inline constexpr int kGoToTimeCount = 4;
inline constexpr int kZoomInFirst = 2119;
inline constexpr int kZoomInCount = 4;
inline constexpr int kZoomOutFirst = 2123;
inline constexpr int kZoomOutCount = 4;
inline constexpr int kTimeTableHeaderLeft = 2127;  // its height is the header's
inline constexpr int kTimeTableHeaderMiddle = 2128;
inline constexpr int kTimeTableHeaderRight = 2129;
inline constexpr int kTimeTableSpare2130 = 2130;
inline constexpr int kTimeTableCameraBar = 2131;  // its height is every bar's
inline constexpr int kTimeTableSpare2132 = 2132;
inline constexpr int kTimeTableSpare2133 = 2133;
inline constexpr int kTimeTableSummaryBar = 2134;
}  // namespace images

namespace image_lists {
// The search results' event icons: 0 other, 1 sensor, 2 motion, 3 video loss, 4 text-in,
// 5 G-sensor, 6 panic.
inline constexpr int kEventIcons = 1;
// The control gallery's sample tree icons: 0 collapsed group, 1 expanded group, 2 site, 3 camera.
inline constexpr int kTree = 9000;
// The main window's trees: the site and discovered-site trees (recorder idle, expanded, live,
// live and expanded; camera idle, live), and the favorite tree (idle, active, active).
inline constexpr int kSiteTree = 3;
inline constexpr int kFavoriteTree = 4;
// The DVR status panel's columns: frames 1 off, 2 not present, 3 on (frame 0 is never drawn).
inline constexpr int kDvrAlarm = 5;
inline constexpr int kDvrVideoLoss = 6;
inline constexpr int kDvrMotion = 7;
inline constexpr int kDvrSensor = 8;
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
