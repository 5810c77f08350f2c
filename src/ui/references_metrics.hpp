// Sizes of the branches, tags, stashes and remotes panel. Logical pixels.
#pragma once

namespace ordane::ui::metrics::references {

// Top bar (its height is the window's kReferenceTopBar).
inline constexpr double kBarLeft = 16;
inline constexpr double kBranchTop = 12;
inline constexpr double kBranchSize = 14;
inline constexpr double kStatusTop = 32;
inline constexpr double kStatusSize = 11.5;
inline constexpr double kBarGap = 12;  // between the branch label and the next control

// Remote buttons, right to left.
inline constexpr double kButtonsRight = 16;
inline constexpr double kButtonGap = 8;
inline constexpr double kButtonTextSize = 12;
inline constexpr int kButtonWeight = 1;
inline constexpr double kButtonPad = 32;
inline constexpr double kButtonMinWidth = 72;
inline constexpr double kButtonHeight = 30;
inline constexpr double kButtonRadius = 6;

// The branch band's button (its place is the window's kBranchBand… sizes).
inline constexpr double kBandButtonRadius = 6;
inline constexpr double kBandButtonTextSize = 12;

// Cards.
inline constexpr double kGrid = 16;  // margins and gaps
inline constexpr double kCardRadius = 10;
inline constexpr double kCardHeader = 40;
inline constexpr double kCardTitleSize = 13;
inline constexpr int kCardTitleWeight = 2;
inline constexpr double kCardTitleLeft = 16;
inline constexpr double kCountGap = 8;
inline constexpr double kCountSize = 12;
inline constexpr double kCountPad = 12;
inline constexpr double kLiftAmount = 0.72;
inline constexpr float kLiftWash = 0.16f;
inline constexpr double kDividerLift = 0.35;
inline constexpr float kDividerAlpha = 0.35f;
inline constexpr double kDividerInset = 12;
inline constexpr double kContentTop = 48;
inline constexpr double kContentInset = 12;

// Branch rows.
inline constexpr double kBranchPitch = 26;
inline constexpr double kDotSize = 6;
inline constexpr double kDotLeft = 16;
inline constexpr double kDotTop = 6;
inline constexpr double kNameLeft = 30;
inline constexpr double kNameSize = 12.5;
inline constexpr double kDeleteSize = 12;
inline constexpr double kDeletePad = 5;  // around the glyph, for the press
// The armed button that deletes a branch that is not merged.
inline constexpr double kDeleteArmedPad = 16;
inline constexpr double kDeleteArmedHeight = 20;
inline constexpr double kDeleteArmedRadius = 5;
inline constexpr double kUpstreamSize = 11;
inline constexpr double kArrowsSize = 10.5;
inline constexpr double kArrowsGap = 10;
inline constexpr double kColumnGap = 10;
inline constexpr double kTargetAbove = 2;
inline constexpr double kTargetBelow = 20;

// Tag rows.
inline constexpr double kTagSize = 12;
inline constexpr double kTagPad = 10;
inline constexpr double kTagMinPitch = 28;
inline constexpr double kTagPillPad = 12;
inline constexpr double kTagDetailSize = 11;
inline constexpr float kTagAlpha = 220.0f / 255;

// Stash rows.
inline constexpr double kStashPitch = 26;
inline constexpr double kStashIdSize = 11;
inline constexpr double kStashMessageSize = 12;
inline constexpr double kEmptySize = 12;
inline constexpr double kEmptyLeft = 16;
inline constexpr double kApplySize = 11;
inline constexpr int kApplyWeight = 1;
inline constexpr double kApplyRight = 14;
inline constexpr double kApplyLeftPad = 6;
inline constexpr double kApplyAbove = 2;
inline constexpr double kApplyBelow = 18;

// Remote rows.
inline constexpr double kRemotePitch = 40;
inline constexpr double kRemoteNameSize = 12.5;
inline constexpr double kUrlOffset = 16;
inline constexpr double kUrlSize = 11;
inline constexpr double kUrlRoomLess = 32;

}  // namespace ordane::ui::metrics::references
