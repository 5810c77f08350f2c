// Sizes of the diff view: its header bar, the body's columns and rows, and the hunk buttons.
// The columns themselves are measured each frame (see measure_diff). Logical pixels.
#pragma once

namespace ordane::ui::metrics::diff {

// Header bar.
inline constexpr double kBarTextSize = 13;
inline constexpr int kBarTextWeight = 1;
inline constexpr double kBarPad = 18;
inline constexpr double kBarMin = 36;
inline constexpr double kBarLeft = 16;
inline constexpr double kCountsSize = 12;
inline constexpr double kCountsRight = 16;
inline constexpr double kDiscardTextSize = 11.5;
inline constexpr int kDiscardWeight = 1;
inline constexpr double kDiscardPad = 20;
inline constexpr double kDiscardInset = 6;
inline constexpr double kDiscardRadius = 6;
inline constexpr double kDiscardGap = 12;
inline constexpr double kTitleMin = 40;

// Body.
inline constexpr double kEmptyTextSize = 14;
inline constexpr double kEmptyInset = 24;
inline constexpr double kCodeSize = 12.5;
inline constexpr double kRowPad = 2;
inline constexpr double kRowMin = 18;
inline constexpr double kScrollEndRoom = 8;  // below the last line when scrolled to the end
inline constexpr int kMinDigits = 2;
inline constexpr double kOldColumnMin = 40;
inline constexpr double kNewColumnMin = 44;
inline constexpr double kMarkerMin = 96;
inline constexpr double kTextAfterMarker = 14;
inline constexpr double kSplitTextGap = 10;
inline constexpr float kTintAlpha = 28.0f / 255;

// Hunk buttons in the hunk header's band.
inline constexpr double kHunkButtonTextSize = 11;
inline constexpr int kHunkButtonWeight = 1;
inline constexpr double kHunkButtonPad = 20;
inline constexpr double kHunkButtonInset = 2;
inline constexpr double kHunkButtonRadius = 5;
inline constexpr double kHunkButtonsRight = 12;
inline constexpr double kHunkButtonGap = 8;

}  // namespace ordane::ui::metrics::diff
