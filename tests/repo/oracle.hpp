// What the git CLI reports about a repository, in the snapshot's terms.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "repo/snapshot.hpp"
#include "support/fixture.hpp"

namespace ordane::repo::oracle {

// (path, kind letter) pairs of one change list, sorted.
using ChangeSet = std::vector<std::pair<std::string, std::string>>;

struct StatusLists {
  ChangeSet staged;
  ChangeSet unstaged;
  ChangeSet untracked;
};

// `git status --porcelain=v2 -z -uall`, classified the way the snapshot classifies libgit2's
// status: conflicts in the staged list, type changes nowhere. Paths are lossy UTF-8.
StatusLists status(const test::GitRepo& repo);

// The same lists from a snapshot.
StatusLists lists_of(const RepositorySnapshot& snapshot);

// `git diff --numstat -z` (or with --cached): path → (additions, deletions).
std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> numstat(const test::GitRepo& repo, bool cached);

// The patch text a FileDiff stands for, from its first hunk header on, and the same part of
// git's own patch for the file.
std::string hunks_text(const FileDiff& diff);
std::string git_hunks_text(const test::GitRepo& repo, const std::string& path, bool cached);
// git's patch of an untracked file as a new file, from its first hunk header on.
std::string git_new_file_hunks_text(const test::GitRepo& repo, const std::string& path);

// Splits NUL-separated output.
std::vector<std::string> split_nul(const std::string& out);
std::vector<std::string> split_lines(const std::string& out);

}  // namespace ordane::repo::oracle
