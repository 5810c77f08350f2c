// The git CLI as the oracle: what it says about a scratch repository, in plain terms that a
// test compares with what Ordane did or read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.hpp"

namespace ordane::test {

// Status, the unstaged diff and the staged diff, as the git CLI prints them: two equal views
// mean index and working tree hold the same content.
inline std::string cli_view(const GitRepo& repo) {
  return repo.git({"status", "--porcelain=v2", "--untracked-files=all"}) + "\n--- diff\n" +
         repo.git({"diff", "--no-ext-diff"}) + "\n--- cached\n" +
         repo.git({"diff", "--cached", "--no-ext-diff"});
}

// The path the operations take: the repository's own folder.
inline std::string root(const GitRepo& repo) { return repo.path().string(); }

inline std::string porcelain(const GitRepo& repo) {
  return repo.git({"status", "--porcelain", "--untracked-files=all"});
}

inline std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace ordane::test

namespace ordane::test::oracle {

// (path, kind letter) pairs of one change list, sorted.
using ChangeSet = std::vector<std::pair<std::string, std::string>>;

struct StatusLists {
  ChangeSet staged;
  ChangeSet unstaged;
  ChangeSet untracked;
  // (path, git's words for how the conflict came to be: "both modified", "deleted by us", …)
  ChangeSet conflicted;
};

// `git status --porcelain=v2 -z -uall`, classified the way the snapshot classifies libgit2's
// status: conflicts in a list of their own, type changes nowhere. Paths are git's bytes.
StatusLists status(const GitRepo& repo);

// `git diff --numstat -z` (or with --cached): path → (additions, deletions).
std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> numstat(const GitRepo& repo, bool cached);

// git's patch for one file, from its first hunk header on.
std::string git_hunks_text(const GitRepo& repo, const std::string& path, bool cached);
// git's patch of an untracked file as a new file, from its first hunk header on.
std::string git_new_file_hunks_text(const GitRepo& repo, const std::string& path);

// Splits NUL-separated output.
std::vector<std::string> split_nul(const std::string& out);
std::vector<std::string> split_lines(const std::string& out);

}  // namespace ordane::test::oracle
