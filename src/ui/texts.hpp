// The window's fixed English labels, in one place.
#pragma once

#include <string_view>

namespace ordane::ui::texts {

inline constexpr std::string_view kRootName = "Ordane";
inline constexpr std::string_view kRepositoryDescription = "Repository changes, history, branches and remotes";
inline constexpr std::string_view kStartDescription = "Open a repository";

// Screens: tab labels and ids, in screen order.
inline constexpr std::string_view kTabLabels[] = {"Changes", "History", "Branches & Remotes"};
inline constexpr std::string_view kTabIds[] = {"git.screen.changes", "git.screen.history",
                                               "git.screen.branches"};

// Header.
inline constexpr std::string_view kUnified = "Unified";
inline constexpr std::string_view kSplit = "Split";
inline constexpr std::string_view kSyntax = "Syntax";
inline constexpr std::string_view kPendingChange = " pending change";
inline constexpr std::string_view kRemoteRunningKey = "git-remote-running";

// Start page.
inline constexpr std::string_view kForkGlyph = "\u2442";
inline constexpr std::string_view kNoRepository = "No repository open";
inline constexpr std::string_view kStartHint = "Open a git repository to view its changes, history and branches.";
inline constexpr std::string_view kOpen = "Open";

// Text inputs: id, label, placeholder.
inline constexpr std::string_view kCommitMessageId = "git.commit-message";
inline constexpr std::string_view kCommitMessageLabel = "Commit message";
inline constexpr std::string_view kCommitMessagePlaceholder = "Summary of changes\u2026";
inline constexpr std::string_view kBranchNameId = "git.branch-name";
inline constexpr std::string_view kBranchNameLabel = "New branch name";
inline constexpr std::string_view kBranchNamePlaceholder = "new branch name\u2026";
inline constexpr std::string_view kRepositoryPathId = "git.repository-path";
inline constexpr std::string_view kRepositoryPathLabel = "Repository path";
inline constexpr std::string_view kRepositoryPathPlaceholder = "/path/to/repository";
inline constexpr std::string_view kBranchButton = "Branch";

// Changes panel.
inline constexpr std::string_view kSectionTitles[] = {"Staged Changes", "Unstaged Changes", "Untracked Files"};
inline constexpr std::string_view kAreaWords[] = {"Staged", "Unstaged", "Untracked"};
inline constexpr std::string_view kStageAll = "Stage all";
inline constexpr std::string_view kUnstageAll = "Unstage all";
inline constexpr std::string_view kNothingHere = "\u2014 nothing here \u2014";
inline constexpr std::string_view kUnstageGlyph = "\u2212";
inline constexpr std::string_view kStageGlyph = "+";
inline constexpr std::string_view kSetIdentity = "Set git identity";
inline constexpr std::string_view kCommit = "Commit";
inline constexpr std::string_view kOnBranch = "on ";

// Content areas still to be filled by their panels.
inline constexpr std::string_view kSelectFile = "Select a file to view its diff";

}  // namespace ordane::ui::texts
