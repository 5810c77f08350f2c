// The accessibility ids of the window's controls, in one place. A screen reader, the action
// bus and the tests address controls by them, so they stay the same from frame to frame: a
// control over a file or a branch names it in its id, never its position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace ordane::ui::ids {

// A file or branch name as the last part of an id: ":name", or, for a name git holds as bytes
// that are not UTF-8, "#" and the bytes in hexadecimal. An id is text on the accessibility bus,
// and two names never share one.
inline std::string named(std::string_view name) {
  return text::is_utf8(name) ? ":" + std::string(name) : "#" + text::hex_of(name);
}

// The header.
inline constexpr std::string_view kStatus = "git.status";
inline constexpr std::string_view kNavigationToggle = "git.navigation-toggle";
inline constexpr std::string_view kDiffLayout = "git.diff-layout";
inline constexpr std::string_view kSyntax = "git.syntax-highlight";
inline constexpr std::string_view kScreens = "git.screens";
// The screen tabs, in screen order.
inline constexpr std::string_view kTabs[] = {"git.screen.changes", "git.screen.history", "git.screen.branches"};

// The text inputs.
inline constexpr std::string_view kCommitMessage = "git.commit-message";
inline constexpr std::string_view kBranchName = "git.branch-name";
inline constexpr std::string_view kRepositoryPath = "git.repository-path";

// The start page.
inline constexpr std::string_view kOpenRepository = "git.open-repository";

// The changes panel. `area` is the list's word ("Staged", "Unstaged", "Untracked"), `verb` the
// row button's ("Stage", "Unstage").
inline std::string change_open(std::string_view area, std::string_view path) {
  return text::concat("git.change.open:", area) + named(path);
}
inline std::string change_toggle(std::string_view verb, std::string_view area, std::string_view path) {
  return text::concat("git.change.", verb) + ":" + std::string(area) + named(path);
}
inline std::string stage_all(std::string_view area) { return text::concat("git.changes.stage-all:", area); }
inline std::string unstage_all(std::string_view area) { return text::concat("git.changes.unstage-all:", area); }
inline constexpr std::string_view kCommit = "git.changes.commit";
inline constexpr std::string_view kAmendToggle = "git.changes.amend";

// Merges and conflicts. `verb` is "take-ours", "take-theirs" or "mark-resolved".
inline constexpr std::string_view kAbortMerge = "git.merge.abort";
inline constexpr std::string_view kBandCommit = "git.merge.commit";
inline constexpr std::string_view kMergeState = "git.merge.state";
inline std::string conflict_row(std::string_view verb, std::string_view path) {
  return text::concat("git.conflict.", verb) + named(path);
}
inline std::string conflict_view(std::string_view verb) { return text::concat("git.conflict-view.", verb); }

// The diff view. Hunk buttons are numbered within the shown file; their accessibility nodes add
// the file (hunk_node), so that a reader holding one never finds it standing for a hunk of
// another file.
inline constexpr std::string_view kDiscardFile = "git.discard-file";
inline constexpr std::string_view kHunkPrefix = "git.hunk.";
inline std::string hunk_toggle(std::size_t hunk) { return "git.hunk.toggle:" + std::to_string(hunk); }
inline std::string hunk_discard(std::size_t hunk) { return "git.hunk.discard:" + std::to_string(hunk); }
inline std::string hunk_node(std::string_view id, std::string_view area, std::string_view path) {
  return text::concat(id, "@") + std::string(area) + named(path);
}

// The history.
inline std::string commit_row(std::string_view id) { return text::concat("git.commit:", id); }
inline std::string commit_copy_id(std::string_view id) { return text::concat("git.commit.copy-id:", id); }
inline std::string commit_file(std::string_view id, std::string_view path) {
  return text::concat("git.commit-file:", id) + named(path);
}
inline constexpr std::string_view kHistorySearch = "git.history-search";
inline constexpr std::string_view kMergeFirstParent = "git.merge.first-parent";
inline constexpr std::string_view kMergeCombined = "git.merge.combined";
inline constexpr std::string_view kBackToCommit = "git.commit-file.back";

// Branches, stashes and remotes.
inline std::string branch_checkout(std::string_view name) { return "git.branch.checkout" + named(name); }
inline std::string branch_delete(std::string_view name) { return "git.branch.delete" + named(name); }
inline std::string stash_apply(std::size_t index) { return "git.stash.apply:" + std::to_string(index); }
inline std::string stash_pop(std::size_t index) { return "git.stash.pop:" + std::to_string(index); }
inline std::string stash_drop(std::size_t index) { return "git.stash.drop:" + std::to_string(index); }
inline std::string branch_merge(std::string_view name) { return "git.branch.merge" + named(name); }
inline constexpr std::string_view kPullMerge = "git.remote.pull-merge";
inline constexpr std::string_view kPush = "git.remote.push";
inline constexpr std::string_view kPull = "git.remote.pull";
inline constexpr std::string_view kFetch = "git.remote.fetch";
inline constexpr std::string_view kCreateBranch = "git.create-branch";

}  // namespace ordane::ui::ids
