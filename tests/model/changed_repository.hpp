// The repository most model tests start from: a staged change, an unstaged change of two hunks
// and an untracked file.
#pragma once

#include <string>

#include "support/fixture.hpp"

namespace ordane::model {

// f.txt's 30 lines with line 2 and line 25 changed (two hunks, unstaged), s.txt staged, u.txt
// untracked.
inline void make_changed_repository(const test::GitRepo& repo) {
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\n";
  repo.write("f.txt", lines);
  repo.write("s.txt", "s\n");
  repo.commit_all("base");
  repo.write("s.txt", "staged\n");
  repo.git({"add", "s.txt"});
  std::string changed = lines;
  changed.replace(changed.find("line 2\n"), 7, "line 2 changed\n");
  changed.replace(changed.find("line 25\n"), 8, "line 25 changed\n");
  repo.write("f.txt", changed);
  repo.write("u.txt", "u\n");
}

}  // namespace ordane::model
