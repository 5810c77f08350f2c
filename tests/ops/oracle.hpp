// What the git CLI says about a scratch repository, for comparing before and after.
#pragma once

#include <string>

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
