// Scratch folders, child processes and git repositories for tests.
//
// Every test binary runs with HOME (and XDG_CONFIG_HOME) pointing at a fresh temporary folder
// whose .gitconfig sets only init.defaultBranch=main, so neither the git CLI nor libgit2 sees
// the developer's own configuration. Identities are set per repository by GitRepo.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordane::test {

namespace fs = std::filesystem;

// A temporary folder removed with everything in it when the object goes. Only the process that
// made it removes it: a forked child that exits runs the destructors of static folders too, and
// must not take away what its parent still uses.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "ordane-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view child) const { return path_ / child; }

 private:
  fs::path path_;
  pid_t owner_;
};

struct CommandResult {
  int exit_code = -1;  // -1 when the child was killed by a signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::optional<fs::path> cwd;
  std::string input;
  // Variables to set (or, with an empty optional, to remove) in the child's environment.
  std::map<std::string, std::optional<std::string>> env;
  std::chrono::milliseconds timeout{120'000};
};

// Runs argv[0] (looked up in PATH) with the arguments, no shell. A child still running at the
// time-out is killed and reported with exit code -1.
CommandResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs git in `dir`; fails the current test (and returns what it got) when git fails.
std::string git(const fs::path& dir, const std::vector<std::string>& args,
                const RunOptions& options = {});

void write_file(const fs::path& path, std::string_view content);
std::string read_file(const fs::path& path);

// A scratch repository made by the git CLI in its own temporary folder.
class GitRepo {
 public:
  enum class Kind { WorkTree, Bare };
  explicit GitRepo(Kind kind = Kind::WorkTree);

  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(std::string_view child) const { return dir_.path() / child; }

  // git with the given arguments in this repository; the test fails when git fails.
  std::string git(const std::vector<std::string>& args, const RunOptions& options = {}) const;
  void write(std::string_view relative, std::string_view content) const;
  std::string read(std::string_view relative) const;
  // Stages everything and commits it with `message`; returns the new commit's id.
  std::string commit_all(std::string_view message) const;
  std::string head_id() const;

 private:
  TempDir dir_;
};

// Leaves `repo` in the middle of a merge that stops at a conflict on `path`: `path` is
// committed as "base\n", changed to "theirs\n" on a branch "other" (with every file of
// `also_theirs`, which merge cleanly) and to "ours\n" on main, and `git merge other` runs from
// main. The test fails when the merge does not stop.
void merge_with_conflict(const GitRepo& repo, std::string_view path,
                         const std::map<std::string, std::string>& also_theirs = {});

// Where the source tree and the build tree are (set by CTest; the working directory
// otherwise).
fs::path source_dir();
fs::path build_dir();

}  // namespace ordane::test
