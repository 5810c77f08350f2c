// Sizes of the window's frame: breakpoints, the header, the navigation flap, the start page
// and the branch-name band of the Branches screen. Logical pixels.
#pragma once

namespace ordane::ui::metrics {

// Layout breakpoints (Changes and History only: Branches never uses the flap).
inline constexpr double kNarrowBelow = 760;
inline constexpr double kVeryNarrowBelow = 420;

// Navigation flap and sidebar.
inline constexpr double kFlapWidth = 320;
// The wide layout's changes list: its width can be dragged at its right edge, within these.
inline constexpr double kListMinWidth = 260;
inline constexpr double kDiffMinWidth = 360;
inline constexpr double kDividerGrab = 4;  // either side of the edge
inline constexpr double kFlapRate = 14;        // per second
inline constexpr double kFlapMaxStep = 0.1;    // seconds
inline constexpr double kFlapSnap = 0.001;
inline constexpr double kScrimAlpha = 0.86;    // times the reveal
inline constexpr double kSidebarDrawnAbove = 0.5;
inline constexpr double kHistoryListMinWidth = 420;
inline constexpr double kHistoryListShare = 0.56;

// Header.
inline constexpr double kHeaderMargin = 20;
inline constexpr double kToggleSlot = 44;
inline constexpr double kToggleInset = 12;
inline constexpr double kTitleSize = 15;
inline constexpr int kTitleWeight = 3;
inline constexpr double kStatusSize = 11.5;
inline constexpr double kControlTextSize = 13;
inline constexpr int kControlWeight = 1;
inline constexpr double kDiffControlTextSize = 12;
inline constexpr double kMinRowHeight = 56;
inline constexpr double kMinControlsRowHeight = 44;
inline constexpr double kMinControlHeight = 32;
inline constexpr double kControlPadding = 14;  // around the control text, vertically
inline constexpr double kRowPadding = 12;      // around a control, vertically
inline constexpr double kTitleGap = 3;         // between the title and the status line
inline constexpr double kTitlePadding = 9;     // above the title and below the status line
inline constexpr double kTabPadding = 28;
inline constexpr double kTabPaddingVeryNarrow = 16;
inline constexpr double kSegmentPadding = 24;
inline constexpr double kInset = 3;            // of a segment or tab inside its card
inline constexpr double kTabGap = 6;
inline constexpr double kGroupGap = 12;
inline constexpr double kOwnRowLeft = 26;
inline constexpr double kTitleMin = 40;
inline constexpr double kThreeRowsBelow = 40;  // title room before the controls
inline constexpr double kTwoRowsBelow = 96;    // title room before the tabs
inline constexpr double kTabsTrail = 8;
inline constexpr double kCardRadius = 9;
inline constexpr double kFillRadius = 7;
inline constexpr double kPillGap = 8;
inline constexpr double kPillTextSize = 14;
inline constexpr double kPillPadX = 6;          // either side of the branch name
inline constexpr double kPillLabelPadY = 2.5;   // above and below the label together
inline constexpr double kPillMinPadY = 6;       // the least the pill is taller than its text size
inline constexpr double kToggleRadius = 8;
inline constexpr double kToggleBarInset = 8;
inline constexpr double kToggleBarPitch = 6;
inline constexpr double kToggleBarHeight = 2;

// Start page.
inline constexpr double kStartColumnMax = 520;
inline constexpr double kStartSideRoom = 48;
inline constexpr double kStartTopShare = 0.3;
inline constexpr double kStartTopMin = 80;
inline constexpr double kTileSize = 44;
inline constexpr double kTileRadius = 12;
inline constexpr double kOpenButtonWidth = 92;
inline constexpr double kOpenGap = 10;
inline constexpr double kStartInputHeight = 40;
inline constexpr double kStartGlyphSize = 24;
inline constexpr int kStartGlyphWeight = 3;
inline constexpr double kStartGlyphTop = 8;   // inside the tile
inline constexpr double kStartTitleSize = 20;
inline constexpr int kStartTitleWeight = 3;
inline constexpr double kStartHintSize = 13;
inline constexpr double kStartStatusSize = 12.5;
inline constexpr double kOpenButtonRadius = 8;
inline constexpr double kOpenButtonTextSize = 14;
inline constexpr double kRepositoryPathTextSize = 14;

// The Branches screen's branch-name input and button, over the panel's top bar.
inline constexpr double kBranchBandTop = 14;
inline constexpr double kBranchBandHeight = 28;
inline constexpr double kBranchInputRight = 378;    // from the right edge
inline constexpr double kBranchInputMaxLeft = 558;  // from the right edge
inline constexpr double kBranchInputMinLeft = 180;  // from the left edge
inline constexpr double kBranchButtonLeft = 370;    // from the right edge
inline constexpr double kBranchButtonRight = 300;   // from the right edge
inline constexpr double kBranchInputMinWidth = 60;
inline constexpr double kBranchNameTextSize = 12.5;
inline constexpr double kReferenceTopBar = 56;

}  // namespace ordane::ui::metrics
