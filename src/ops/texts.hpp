// Every text the local operations show, in one place. Each names the Git step that failed in
// Git's own command words; contexts wrap libgit2's error, which the window does not show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ordane::ops::texts {

inline std::string join(std::string_view head, std::string_view tail) {
  std::string text(head);
  text += tail;
  return text;
}

// Index operations.
inline std::string add(std::string_view path) { return join("git add ", path); }
inline std::string add_deletion(std::string_view path) { return join("git add (deletion) ", path); }
inline std::string reset_path(std::string_view path) { return join("git reset HEAD -- ", path); }
inline constexpr std::string_view reset_all = "git reset HEAD";
inline std::string remove_untracked(std::string_view path) {
  return join("remove untracked ", path);
}
inline std::string restore(std::string_view path) { return join("git restore ", path); }
inline constexpr std::string_view diff_for_stage = "diff index..workdir for stage";
inline constexpr std::string_view diff_for_unstage = "diff HEAD..index for unstage";
inline constexpr std::string_view diff_for_discard = "diff index..workdir for discard";
// The staging text keeps the empty marker, so it reads "git apply  hunk …" with two spaces.
inline std::string apply(std::string_view marker, std::size_t hunk, std::string_view path) {
  return join("git apply ", marker) + " hunk " + std::to_string(hunk) + " of " + std::string(path);
}
inline constexpr std::string_view reverse_marker = "(reverse)";
inline std::string discard_hunk(std::size_t hunk, std::string_view path) {
  return "git discard hunk " + std::to_string(hunk) + " of " + std::string(path);
}
inline std::string hunk_not_found(std::size_t hunk, std::string_view path) {
  return "hunk " + std::to_string(hunk) + " not found for " + std::string(path);
}

// Commits. The dash is U+2014 with a space on each side.
inline constexpr std::string_view empty_message = "empty commit message";
inline constexpr std::string_view no_committer = "no committer identity \u2014 set user.name and user.email";
inline constexpr std::string_view write_tree = "write index tree";
inline constexpr std::string_view create_commit = "create commit";

// Branches.
inline constexpr std::string_view empty_branch_name = "empty branch name";
inline constexpr std::string_view no_head = "no HEAD to branch from";
inline std::string create_branch(std::string_view name) { return join("create branch ", name); }
inline std::string no_such_branch(std::string_view name) { return join("no such branch ", name); }
inline std::string checkout_tree(std::string_view name) { return join("checkout tree for ", name); }
inline constexpr std::string_view ref_name_not_utf8 = "branch ref name is not valid UTF-8";
inline std::string delete_current(std::string_view name) {
  return join("cannot delete the checked-out branch ", name);
}
inline std::string no_such_local_branch(std::string_view name) {
  return join("no such local branch ", name);
}
inline std::string delete_branch(std::string_view name) { return join("delete branch ", name); }

// Stashes.
inline constexpr std::string_view no_stasher = "no identity \u2014 set user.name and user.email";
inline constexpr std::string_view default_stash_message = "WIP";
inline constexpr std::string_view stash_push = "git stash push";
inline std::string stash_beyond_link(std::string_view path) {
  return "'" + std::string(path) + "' is beyond a symbolic link";
}
inline std::string stash_over_link(std::string_view path) {
  return "'" + std::string(path) + "' has been replaced by a symbolic link";
}
inline std::string stash_apply(std::size_t index) {
  return "git stash apply stash@{" + std::to_string(index) + "}";
}

// The headless stage-and-commit.
inline constexpr std::string_view could_not_stage = "could not stage changes: ";
inline constexpr std::string_view could_not_commit = "could not create commit: ";

}  // namespace ordane::ops::texts
