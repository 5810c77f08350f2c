// Sizes of the history list with its lane graph, and of the commit details. Logical pixels.
#pragma once

#include <cstddef>

namespace ordane::ui::metrics::history {

// Rows.
inline constexpr double kPillTextSize = 12;
inline constexpr int kPillWeight = 1;
inline constexpr double kPillPad = 2.5;
inline constexpr double kPillMin = 18;
inline constexpr double kPillSidePad = 12;  // label width plus this
inline constexpr double kPillGap = 6;
inline constexpr double kRowTopPad = 9;
inline constexpr double kPillToSummary = 3;
inline constexpr double kSummarySize = 13;
inline constexpr int kSummaryWeight = 1;
inline constexpr double kSummaryToAuthor = 2;
inline constexpr double kAuthorSize = 12;
inline constexpr double kDateSize = 11.5;
inline constexpr double kRowMin = 68;
inline constexpr double kRowGap = 4;
inline constexpr double kSummaryMin = 12;
inline constexpr double kShortIdSize = 12;
inline constexpr double kShortIdRight = 14;
inline constexpr double kShortIdGap = 8;  // between the pills or summary and the short id
inline constexpr double kSelectionBar = 3;
inline constexpr double kLiftAmount = 0.72;
// The lifted colour is laid over the list as a wash, like the changes panel's selection, so
// the edges below stay visible.
inline constexpr float kLiftWash = 0.16f;

// The lane graph.
inline constexpr double kGraphLeft = 16;
inline constexpr double kLanePitch = 18;
inline constexpr double kLaneCentre = 9;
inline constexpr double kGraphToText = 8 + 6;
inline constexpr double kEdgeWidth = 2;
// The graph column takes about this share of the list, never fewer lanes than kMinGraphLanes.
inline constexpr double kGraphShare = 0.25;
inline constexpr std::size_t kMinGraphLanes = 3;
// A stub edge: its height from the dot, the length of its arrow's arms, and where along the
// arriving stub its arrow sits (a share of its length).
inline constexpr double kStubLength = 20;
inline constexpr double kArrowHalf = 5;
inline constexpr double kArrowAt = 0.35;
inline constexpr double kStraightBelow = 0.5;
inline constexpr double kDotRadius = 5;
inline constexpr double kMergeDotRadius = 6.5;
inline constexpr double kMergeHoleRadius = 2;
inline constexpr float kRemotePillAlpha = 60.0f / 255;
inline constexpr float kTagPillAlpha = 220.0f / 255;

// Commit details.
inline constexpr double kDetailsInset = 20;
inline constexpr double kDetailsSummarySize = 16;
inline constexpr int kDetailsSummaryWeight = 2;
inline constexpr double kSummaryToAvatar = 14;
inline constexpr double kAvatarSize = 32;
inline constexpr double kAvatarToName = 42;
inline constexpr double kNameSize = 13;
inline constexpr int kNameWeight = 1;
inline constexpr double kNameToEmail = 17;
inline constexpr double kEmailSize = 12;
inline constexpr double kAvatarToFields = 44;
inline constexpr double kFieldPitch = 22;
inline constexpr double kFieldSize = 12;
inline constexpr double kFieldValueLeft = 70;
inline constexpr std::size_t kLongIdLength = 12;
inline constexpr double kFieldsToDivider = 8;
inline constexpr double kDividerToBody = 14;
inline constexpr double kBodySize = 13;
inline constexpr double kBodyToFiles = 16;
inline constexpr double kFilesTitleSize = 12;
inline constexpr int kFilesTitleWeight = 1;
inline constexpr double kFileRowPitch = 24;
inline constexpr double kFileLetterColumn = 18;
inline constexpr double kFilePathSize = 12;
inline constexpr double kFilePathRoomLess = 80;
inline constexpr double kFileCountsSize = 11.5;
inline constexpr double kNoticeSize = 12;
// The merge's two ways of listing its changes.
inline constexpr double kMergeButtonHeight = 24;
inline constexpr double kMergeButtonPad = 20;
inline constexpr double kMergeButtonGap = 6;
inline constexpr double kMergeButtonText = 11.5;
inline constexpr double kMergeButtonRadius = 5;
inline constexpr double kMergeToFiles = 10;
// Room left below the last line of the details when they are scrolled to their end.
inline constexpr double kDetailsEndRoom = 20;

// The search band above the list.
inline constexpr double kSearchBand = 46;
inline constexpr double kSearchInset = 8;
inline constexpr double kSearchStatusSize = 11.5;
inline constexpr double kSearchStatusRoom = 120;
inline constexpr double kSearchTextSize = 13;
// A match in a row's text is washed in the warning colour.
inline constexpr float kMatchAlpha = 90.0f / 255;

// Rows this close to the end of what is loaded ask for the next page.
inline constexpr std::size_t kLoadAheadRows = 60;

}  // namespace ordane::ui::metrics::history
