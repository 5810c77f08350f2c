// Sizes of the changes panel. Logical pixels.
#pragma once

namespace ordane::ui::metrics::changes {

inline constexpr double kRowTextSize = 12.5;
inline constexpr double kRowMin = 30;
inline constexpr double kRowPad = 12;
inline constexpr double kSectionTitleSize = 12;
inline constexpr int kSectionTitleWeight = 2;
inline constexpr double kCountSize = 10;
inline constexpr double kHeaderButtonSize = 11;
inline constexpr double kHeaderButtonRight = 14;
inline constexpr double kSectionGapBelow = 8;
inline constexpr double kLeftInset = 12;
inline constexpr double kEmptyLeft = 20;
inline constexpr double kLetterColumn = 18;
inline constexpr double kLetterSize = 12;
inline constexpr double kFolderSize = 11;
inline constexpr double kCountsSize = 11;
inline constexpr double kRowButtonRight = 8;
inline constexpr double kRowButtonGap = 8;
inline constexpr double kRowButtonGlyph = 14;
inline constexpr double kRowButtonRadius = 4;
inline constexpr double kSelectionBar = 3;
inline constexpr double kFolderMinWidth = 24;
inline constexpr double kFolderGap = 6;            // between the file name and its folder
inline constexpr double kRowButtonShare = 2.0 / 3; // the row button's side, of the row height
inline constexpr double kCountPillPadY = 4;        // the section's count pill, around its text
inline constexpr double kCountPillPadX = 12;
inline constexpr double kLiftAmount = 0.72;
// The lifted success colour is laid over the surface as a wash, so the text on it keeps its
// contrast on both themes.
inline constexpr float kLiftWash = 0.16f;

// Commit area.
inline constexpr double kIdentitySize = 11.5;
inline constexpr double kIdentityMin = 22;
inline constexpr double kAvatarSize = 20;
inline constexpr double kMessageTextSize = 13;
inline constexpr double kMessagePad = 21;
inline constexpr double kMessageMin = 54;
inline constexpr double kButtonTextSize = 12;
inline constexpr int kButtonWeight = 2;
inline constexpr double kButtonMin = 30;
inline constexpr double kButtonMinWidth = 138;
inline constexpr double kButtonRadius = 6;
inline constexpr double kGap = 10;
inline constexpr double kAreaMin = 150;

}  // namespace ordane::ui::metrics::changes
