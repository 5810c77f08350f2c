// Loading a snapshot of a large repository, phase by phase, against the git CLI doing the same
// work in the same run; and the diff parser's throughput.
//
//   bench_snapshot [--runs N]
//   bench_snapshot --load-once REPOSITORY   (one load, for measuring peak memory)
//   bench_snapshot --program [--runs N]     (only the whole program, below)
//
// In the dirty state it also measures the whole program: `ordane --shot changes --shot-out F`
// (start, load, first frame, PNG) against the same git sum, with the program's peak memory.
//
// The generated repository (20,000+ commits, 10,000 files, branches far behind their upstreams)
// is made once with git fast-import and cached under the build folder. It is measured clean,
// then dirty (200 modified, 50 staged, 50 untracked files), and put back; then in the shapes of
// long-lived clones (commit-graph files, a skewed clock near the tips). ORDANE_BENCH_REPO
// names one more repository to measure as it stands (it is never changed).
//
// Sections: processes and timing, the generated repository, measuring one state, shapes of
// long-lived clones, main.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "repo/diff.hpp"
#include "repo/generated_repository.hpp"
#include "repo/load_timing.hpp"
#include "repo/snapshot.hpp"

extern char** environ;

namespace {

using namespace ordane::bench;

// ---- measuring one state -------------------------------------------------------------------

// What the git CLI runs to show the same data as one snapshot.
std::vector<std::pair<std::string, std::vector<std::string>>> git_equivalent() {
  return {
      {"status", {"git", "status", "--porcelain=v2", "-uall"}},
      {"diff", {"git", "diff"}},
      {"diff --cached", {"git", "diff", "--cached"}},
      {"log", {"git", "log", "--topo-order", "--date-order", "-400", "HEAD", "--branches", "--remotes"}},
      {"for-each-ref", {"git", "for-each-ref", "--format=%(refname) %(objectname) %(upstream) %(upstream:track)"}},
      {"stash list", {"git", "stash", "list"}},
  };
}

struct Measured {
  std::map<std::string, std::vector<double>> phases;
  std::vector<std::string> phase_order;
  std::vector<double> totals;
};

// The peak resident size of this process's own memory (VmHWM). Unlike the resource usage a
// parent collects with wait4, it does not inherit the parent's size through fork and exec.
long own_peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Our peak memory for one load, in a fresh process of its own (this program run with
// --load-once), so that neither earlier loads nor the benchmark's own data count.
long load_peak_kib(const fs::path& repo) {
  int out[2];
  if (pipe(out) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl("/proc/self/exe", "bench_snapshot", "--load-once", repo.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return std::atol(text.c_str());
}

void measure(const std::string& title, const fs::path& repo, int runs) {
  Measured ours;
  for (int r = 0; r < runs + 1; ++r) {
    ordane::repo::detail::PhaseTimes times;
    const auto start = Clock::now();
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    auto loaded = ordane::repo::detail::load_snapshot_timed(repo.string(), now, &times);
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    if (!loaded) {
      fmt::print(stderr, "bench_snapshot: no repository at {}\n", repo.string());
      std::exit(1);
    }
    if (r == 0) {
      const auto& s = loaded->snapshot;
      fmt::print("\n== {}: {} staged, {} unstaged, {} untracked, {} commits, {} branches, {} diffs\n", title,
                 s.staged.size(), s.unstaged.size(), s.untracked.size(), s.commits.size(), s.branches.size(),
                 loaded->diffs.size());
      continue;  // a warm-up, like git's first run below
    }
    ours.totals.push_back(total);
    for (const auto& [phase, seconds] : times) {
      if (!ours.phases.contains(phase)) ours.phase_order.push_back(phase);
      ours.phases[phase].push_back(seconds);
    }
  }

  const auto git_commands = git_equivalent();
  std::map<std::string, std::vector<double>> git_times;
  std::vector<double> git_totals;
  for (int r = 0; r < runs + 1; ++r) {
    double total = 0;
    for (const auto& [name, argv] : git_commands) {
      const ChildRun run = run_child(argv, repo);
      if (r == 0) continue;
      git_times[name].push_back(run.seconds);
      total += run.seconds;
    }
    if (r > 0) git_totals.push_back(total);
  }

  fmt::print("{:<28} {:>10}\n", "ordane phase", "median ms");
  for (const auto& phase : ours.phase_order) fmt::print("  {:<26} {:>10.1f}\n", phase, 1000 * median(ours.phases[phase]));
  fmt::print("{:<28} {:>10}\n", "git command", "median ms");
  for (const auto& [name, argv] : git_commands) fmt::print("  {:<26} {:>10.1f}\n", name, 1000 * median(git_times[name]));
  const double our_total = median(ours.totals);
  const double git_total = median(git_totals);
  fmt::print("total: ordane {:.1f} ms, git {:.1f} ms, ratio {:.2f}\n", 1000 * our_total, 1000 * git_total,
             git_total > 0 ? our_total / git_total : 0.0);
  fmt::print("peak memory: ordane {:.1f} MiB (VmHWM of one load in a fresh process)\n", load_peak_kib(repo) / 1024.0);
}

// ---- shapes of long-lived clones -----------------------------------------------------------

void remove_commit_graphs(const fs::path& repo) {
  fs::remove(repo / ".git/objects/info/commit-graph");
  fs::remove_all(repo / ".git/objects/info/commit-graphs");
}

// A branch near the top of main holding one commit dated before its parent (a machine whose
// clock was years behind), with an ordinary commit on top of it.
void add_skewed_branch(const fs::path& repo) {
  const std::string stream =
      "commit refs/heads/skewed\ncommitter Bench <bench@example.com> 1400000000 +0000\ndata 7\nskewed\n"
      "from refs/heads/main~5\n\n"
      "commit refs/heads/skewed\ncommitter Bench <bench@example.com> " +
      std::to_string(1'500'000'000 + std::int64_t{kCommits} * 300 + 5000) + " +0000\ndata 6\nafter\n\ndone\n";
  must({"git", "fast-import", "--quiet", "--done"}, repo, stream);
}

// The generated repository as long-lived clones look: with a commit-graph file as `git gc`
// writes it, with a chain of them, and with a commit dated before its parent near the tips,
// with and without a commit-graph, and with a top-level .gitattributes. The tracked branches
// far behind are there in every shape.
// Each shape is made in place and undone after it is measured.
void measure_shapes(const fs::path& repo, int runs) {
  must({"git", "commit-graph", "write", "--reachable"}, repo);
  measure("commit-graph file", repo, runs);
  remove_commit_graphs(repo);

  must({"sh", "-c", "git rev-list main~5000 | git commit-graph write --split --stdin-commits"}, repo);
  must({"git", "commit-graph", "write", "--reachable", "--split=no-merge"}, repo);
  measure("commit-graph chain of two", repo, runs);
  remove_commit_graphs(repo);

  add_skewed_branch(repo);
  measure("skewed commit near the tips, no commit-graph", repo, runs);
  must({"git", "commit-graph", "write", "--reachable"}, repo);
  measure("skewed commit near the tips, commit-graph file", repo, runs);
  remove_commit_graphs(repo);
  must({"git", "update-ref", "-d", "refs/heads/skewed"}, repo);

  // An attribute file at the top that governs every file, committed, then taken back out.
  std::ofstream(repo / ".gitattributes") << "*.txt text\n";
  must({"git", "add", ".gitattributes"}, repo);
  must({"git", "commit", "-q", "-m", "attributes"}, repo);
  measure("top-level .gitattributes", repo, runs);
  must({"git", "reset", "-q", "--hard", "HEAD~1"}, repo);
}

// ---- the whole program ---------------------------------------------------------------------

// The whole program against git's sum, run after run in turn so that both meet the same load
// on the machine; wall clock and CPU time (on a busy machine only the CPU figure says what the
// work costs).
void measure_program(const fs::path& repo, const fs::path& scratch, int runs) {
  const std::vector<std::string> env = program_environment({"ORDANE_REPO=" + repo.string(), "QT_QPA_PLATFORM=offscreen"});
  std::vector<double> ours, ours_cpu, git, git_cpu;
  long peak = 0;
  for (int r = 0; r < runs + 1; ++r) {
    const ProgramRun run = run_shot(ORDANE_BINARY, "changes", repo, scratch);
    double sum = 0;
    double sum_cpu = 0;
    for (const auto& [name, command] : git_equivalent()) {
      const ProgramRun g = run_program(command, env, repo);
      sum += g.seconds;
      sum_cpu += g.cpu;
    }
    if (r == 0) continue;  // a warm-up for both
    ours.push_back(run.seconds);
    ours_cpu.push_back(run.cpu);
    git.push_back(sum);
    git_cpu.push_back(sum_cpu);
    peak = std::max(peak, run.peak_kib);
  }
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  fmt::print("\n== whole program, ordane --shot changes --shot-out F (start, load, first frame, PNG)\n");
  fmt::print("wall: ordane {:.1f} ms, git {:.1f} ms, ratio {:.2f}\n", 1000 * median(ours), 1000 * median(git),
             ratio(median(ours), median(git)));
  fmt::print("cpu:  ordane {:.1f} ms, git {:.1f} ms, ratio {:.2f}\n", 1000 * median(ours_cpu), 1000 * median(git_cpu),
             ratio(median(ours_cpu), median(git_cpu)));
  fmt::print("peak memory: ordane --shot changes {:.1f} MiB (maximum resident size of the process)\n", peak / 1024.0);
}

// ---- the diff parser -----------------------------------------------------------------------

std::string sample_patch(std::size_t size) {
  std::string patch = "diff --git a/src/big.cpp b/src/big.cpp\nindex 1111111..2222222 100644\n--- a/src/big.cpp\n+++ b/src/big.cpp\n";
  std::uint32_t line = 1;
  while (patch.size() < size) {
    patch += fmt::format("@@ -{},7 +{},8 @@ void function_{}(int argument)\n", line, line, line);
    patch += "     const auto value = compute_something(argument, other_value);\n";
    patch += "     if (value > threshold) {\n";
    patch += "-      report(value, \"too large\");\n";
    patch += "+      report(value, \"above the threshold\");\n";
    patch += "+      ++counter;\n";
    patch += "     }\n";
    patch += "     return value;\n";
    patch += " }\n";
    line += 20;
  }
  return patch;
}

// Throughput over at least 256 MB of patch text, wall clock and CPU time (the machine may be
// shared, and then only the CPU figure says what the parser costs).
void measure_parser(std::size_t patch_size) {
  const std::string patch = sample_patch(patch_size);
  std::size_t parsed = 0;
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds();
  while (parsed < (256u << 20)) {
    const auto diff = ordane::repo::build_file_diff("src/big.cpp", patch);
    if (diff.lines.empty()) std::abort();
    parsed += patch.size();
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_start;
  fmt::print("parse_file_diff, {:>5.1f} MB patches: {:>5.0f} MB/s wall, {:>5.0f} MB/s CPU\n", patch.size() / 1e6,
             parsed / wall / 1e6, parsed / cpu / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--load-once") {
    const bool loaded = ordane::repo::load_snapshot(argv[2]).has_value();
    fmt::print("{}\n", own_peak_kib());
    return loaded ? 0 : 1;
  }
  int runs = 5;
  bool program_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--program") program_only = true;
  }
  const fs::path cache = fs::path(ORDANE_BENCH_DATA_DIR) / "repo";
  fs::create_directories(cache);
  const fs::path repo = generated_repository(cache);
  if (program_only) {
    make_clean(repo);
    make_dirty(repo);
    measure_program(repo, cache, runs);
    make_clean(repo);
    return 0;
  }

  make_clean(repo);
  measure("generated, clean", repo, runs);
  make_dirty(repo);
  measure("generated, dirty", repo, runs);
  measure_program(repo, cache, runs);
  make_clean(repo);
  measure_shapes(repo, runs);

  if (const char* other = std::getenv("ORDANE_BENCH_REPO"); other != nullptr && *other != '\0') {
    measure(fmt::format("ORDANE_BENCH_REPO {}", other), other, runs);
  }
  fmt::print("\n");
  measure_parser(1u << 20);
  measure_parser(64u << 20);
  return 0;
}
