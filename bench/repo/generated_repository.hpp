// The large generated repository the repository benchmarks measure (20,000+ commits, 10,000
// files, branches far behind their upstreams), made once with git fast-import and cached under
// the build folder, and the child processes the benchmarks time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ordane::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ChildRun {
  double seconds = 0;
  int status = -1;
};

// Runs a command with its output thrown away (git still formats and writes all of it).
ChildRun run_child(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input = {});
// The same, ending this program when the command fails.
void must(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input = {});
double median(std::vector<double> values);

struct ProgramRun {
  double seconds = 0;
  double cpu = 0;
  long peak_kib = 0;
  int status = -1;
};

// Runs a program in `cwd` with posix_spawn (no copy of this process's memory, so the child's
// peak is its own) and the environment `env`, output thrown away, and collects its resource
// usage with wait4.
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd);
// The environment a measured program gets: HOME, PATH, XDG_* and LANG of this one, and `extra`.
std::vector<std::string> program_environment(const std::vector<std::string>& extra);
// Ends this program, naming the command, when `status` (from waitpid) is not a clean exit.
void require_success(const std::vector<std::string>& argv, int status);
// The whole program `binary` rendering screen `screen` of `repo` to a PNG under `scratch`, off
// screen; ends this program when it fails or writes no picture.
ProgramRun run_shot(const std::string& binary, const std::string& screen, const fs::path& repo, const fs::path& scratch);
// This process's CPU time so far, user and system, in seconds.
double cpu_seconds();

inline constexpr int kFiles = 10'000;
inline constexpr int kCommits = 20'000;

// The generated file number `file`'s path, and its content at a revision.
std::string path_of(int file);
std::string content_of(int file, int revision);

// The repository under `cache`, generated first when it is not there yet.
fs::path generated_repository(const fs::path& cache);

// Back to the committed state, with an index whose timestamps are safely older than the files
// (so neither side re-reads files that only look racily clean).
void make_clean(const fs::path& repo);
// 200 modified, 50 staged and 50 untracked files.
void make_dirty(const fs::path& repo);

}  // namespace ordane::bench
