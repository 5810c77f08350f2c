// The window's fixed English labels, in one place.
#pragma once

#include <string_view>

namespace ordane::ui::texts {

inline constexpr std::string_view kRootName = "Ordane";
inline constexpr std::string_view kRepositoryDescription = "Repository changes, history, branches and remotes";
inline constexpr std::string_view kStartDescription = "Open a repository";

// Screens: tab labels, in screen order.
inline constexpr std::string_view kTabLabels[] = {"Changes", "History", "Branches & Remotes"};

// Header.
inline constexpr std::string_view kUnified = "Unified";
// The SetDiffLayout action in the codec test carries the lower-case value "split", not this label.
inline constexpr std::string_view kSplit = "Split";
inline constexpr std::string_view kSyntax = "Syntax";
// Starts with a space so a count can be written directly before it: "3" followed by this gives "3
// pending change".
inline constexpr std::string_view kPendingChange = " pending change";

// View-setting actions leave the window through the action framework as this component.
inline constexpr std::string_view kViewActionSource = "org.norv.Git";
// The short display name that goes with kViewActionSource.
inline constexpr std::string_view kViewActionSourceName = "Git";
// The warning logged when one cannot be dispatched.
inline constexpr std::string_view kActionDispatchFailed = "action dispatch failed";

// Start page.
inline constexpr std::string_view kForkGlyph = "\u2442";
inline constexpr std::string_view kNoRepository = "No repository open";
inline constexpr std::string_view kStartHint = "Open a git repository to view its changes, history and branches.";
// The Open button's visible text; the start page records kOpenLabel as the same button's
// accessible label.
inline constexpr std::string_view kOpen = "Open";
inline constexpr std::string_view kOpenLabel = "Open repository";

// Text inputs: label, placeholder.
inline constexpr std::string_view kCommitMessageLabel = "Commit message";
inline constexpr std::string_view kCommitMessagePlaceholder = "Summary of changes\u2026";
inline constexpr std::string_view kBranchNameLabel = "New branch name";
inline constexpr std::string_view kBranchNamePlaceholder = "new branch name\u2026";
inline constexpr std::string_view kRepositoryPathLabel = "Repository path";
inline constexpr std::string_view kRepositoryPathPlaceholder = "/path/to/repository";
// The button beside the Branches screen's branch-name input.
inline constexpr std::string_view kBranchButton = "Branch";

// Changes panel.
// By ChangeArea.
inline constexpr std::string_view kSectionTitles[] = {"Staged Changes", "Unstaged Changes", "Untracked Files", "Conflicts"};
// Indexed the same way as kSectionTitles, so both arrays hold four entries in the same order, and
// a change to ChangeArea's order has to be made in both.
inline constexpr std::string_view kAreaWords[] = {"Staged", "Unstaged", "Untracked", "Conflicted"};
inline constexpr std::string_view kStageAll = "Stage all";
inline constexpr std::string_view kUnstageAll = "Unstage all";
inline constexpr std::string_view kNothingHere = "\u2014 nothing here \u2014";
inline constexpr std::string_view kUnstageGlyph = "\u2212";
inline constexpr std::string_view kStageGlyph = "+";
// The row buttons' verbs, which their ids and labels start with.
inline constexpr std::string_view kStageVerb = "Stage";
// kUnstageVerb does not begin with kStageVerb, so a text starting with one never also starts with
// the other.
inline constexpr std::string_view kUnstageVerb = "Unstage";
inline constexpr std::string_view kSetIdentity = "Set git identity";
inline constexpr std::string_view kCommit = "Commit";
// Ends with a space so a branch name follows directly: this followed by "main" gives "on main".
inline constexpr std::string_view kOnBranch = "on ";
// The toggle reads short beside the identity; assistive technology hears the whole name.
inline constexpr std::string_view kAmendToggle = "Amend last commit";
inline constexpr std::string_view kAmendToggleShown = "\u2610 Amend";
inline constexpr std::string_view kAmendToggleShownOn = "\u2611 Amend";
inline constexpr std::string_view kAmend = "Amend";
inline constexpr std::string_view kAmendPublished = "Amend published commit?";

// Merges and conflicts: the state band, the conflict rows and the conflict view.
inline constexpr std::string_view kOurs = "Ours";
inline constexpr std::string_view kTheirs = "Theirs";
inline constexpr std::string_view kResolvedGlyph = "\u2713";
inline constexpr std::string_view kMarkResolvedArmed = "Mark resolved anyway?";
inline constexpr std::string_view kAbort = "Abort";
// The same words as kCommit, but a separate constant, so the two can be changed apart.
inline constexpr std::string_view kBandCommit = "Commit";
inline constexpr std::string_view kMergingInto = " into ";
// The band fragments carry their own spaces, so joining them as they are reads correctly:
// kMerging, "topic", kMergingInto, "main" gives "Merging topic into main".
inline constexpr std::string_view kMerging = "Merging ";
inline constexpr std::string_view kCherryPicking = "Cherry-picking ";
inline constexpr std::string_view kReverting = "Reverting ";
inline constexpr std::string_view kRebasing = "Rebasing ";
inline constexpr std::string_view kOnto = " onto ";
inline constexpr std::string_view kOn = " on ";
// Sits between band parts and has a space on each side.
inline constexpr std::string_view kBandSeparator = " \u2014 ";
inline constexpr std::string_view kAllResolved = "ready to commit";
inline constexpr std::string_view kRebaseHint = "Continue, skip or abort it in a terminal: git rebase --continue";
inline constexpr std::string_view kOursBlock = "Ours";
inline constexpr std::string_view kBaseBlock = "Base";
inline constexpr std::string_view kTheirsBlock = "Theirs";
// Both texts name the only way out they offer, taking ours or theirs, matching kOurs and kTheirs
// above.
inline constexpr std::string_view kBinaryConflict = "Binary file in conflict \u2014 take ours or theirs";
inline constexpr std::string_view kMissingConflict = "The file is deleted in the work tree \u2014 take ours or theirs";

// Diff view.
inline constexpr std::string_view kSelectFile = "Select a file to view its diff";
inline constexpr std::string_view kDiscardFile = "Discard file";
// Like kDiscardHunkArmed and kDropArmed, this repeats its plain text with a question mark added.
inline constexpr std::string_view kDiscardFileArmed = "Discard file?";
inline constexpr std::string_view kDiscardHunk = "Discard";
inline constexpr std::string_view kDiscardHunkArmed = "Discard?";
inline constexpr std::string_view kBinaryDiff = "Binary file \u2014 no textual diff";
inline constexpr std::string_view kNoChanges = "No changes to display";

// History and commit details.
inline constexpr std::string_view kFieldCommit = "commit";
// The commit-details field names are lower case, unlike the capitalised labels elsewhere in this
// file.
inline constexpr std::string_view kFieldDate = "date";
inline constexpr std::string_view kFieldParents = "parents";
inline constexpr std::string_view kFieldRefs = "refs";
inline constexpr std::string_view kFieldSignature = "signature";
inline constexpr std::string_view kSigned = "signed";
inline constexpr std::string_view kChangedFiles = "Changed files";
inline constexpr std::string_view kReadingChanges = "Reading the changes\u2026";
inline constexpr std::string_view kAgainstFirstParent = "Against first parent";
inline constexpr std::string_view kCombined = "Combined";
inline constexpr std::string_view kBackToCommit = "Back to commit";
inline constexpr std::string_view kReadingDiff = "Reading the diff\u2026";
// Ends with a space so the commit id can follow directly.
inline constexpr std::string_view kCopyId = "Copy commit id ";
inline constexpr std::string_view kSearchLabel = "Search history";
// The placeholder shows the path: form, the same form the codec test sends in SearchHistory ("fix
// path:src").
inline constexpr std::string_view kSearchPlaceholder = "Search summary, body, author, id \u2014 path:P";
inline constexpr std::string_view kSearching = "Searching\u2026";
inline constexpr std::string_view kNoMatches = "No commits found";
inline constexpr std::string_view kLoadingHistory = "Loading older commits\u2026";

// References panel.
inline constexpr std::string_view kDetached = "detached";
inline constexpr std::string_view kNoUpstream = "no upstream";
inline constexpr std::string_view kPush = "Push";
inline constexpr std::string_view kPull = "Pull";
inline constexpr std::string_view kFetch = "Fetch";
inline constexpr std::string_view kFetchLabel = "Fetch from remote";
inline constexpr std::string_view kCardTitles[] = {"Branches", "Tags", "Stashes", "Remotes"};
inline constexpr std::string_view kDeleteGlyph = "\u2715";
inline constexpr std::string_view kDeleteAnyway = "Delete anyway?";
inline constexpr std::string_view kNoStashes = "No stashed changes";
inline constexpr std::string_view kApply = "Apply";
inline constexpr std::string_view kPop = "Pop";
inline constexpr std::string_view kDrop = "Drop";
inline constexpr std::string_view kDropArmed = "Drop?";
// The same text as kPullMerge below, but kept as its own constant.
inline constexpr std::string_view kMergeIntoCurrent = "Merge";
inline constexpr std::string_view kPullMerge = "Merge";

}  // namespace ordane::ui::texts
