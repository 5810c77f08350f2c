// A repository with something in every panel of the window, made by the git CLI: a merge of a
// side branch, an annotated tag, a remote it was pushed to, a stash and a working-tree change.
#pragma once

#include "support/fixture.hpp"

namespace ordane::test {

struct HistoryRepo {
  GitRepo origin{GitRepo::Kind::Bare};
  GitRepo repo;

  HistoryRepo() {
    repo.write("src/lib.c", "int a;\nint b;\nint c;\nint d;\n");
    repo.commit_all("first");
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.write("notes.md", "# Notes\n");
    repo.commit_all("notes on topic");
    repo.git({"checkout", "-q", "-"});
    repo.write("README", "readme\n");
    repo.commit_all("readme on main");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge topic", "topic"});
    repo.git({"tag", "-a", "v1.0", "-m", "first release"});
    repo.git({"remote", "add", "origin", origin.path().string()});
    repo.git({"push", "-q", "-u", "origin", "HEAD"});
    repo.write("README", "stashed\n");
    repo.git({"stash", "push", "-q", "-m", "half done"});
    // Three lines replaced by one.
    repo.write("src/lib.c", "int a;\nint e;\n");
  }
};

}  // namespace ordane::test
