// The history on a repository shaped like git's own, against the git CLI doing the same work in
// the same run: a commit's changed files, a word searched through the whole history, the
// commits touching a path (with and without changed-path filters), a page deep in the history,
// and the whole program's first frame of the History screen.
//
//   bench_history [--runs N] [--commits N]
//   bench_history --make-only [--commits N]   (generate the repository, print its path)
//   bench_history --phases REPOSITORY          (the phases of one load, after a warm-up)
//
// The repository (git_like_repository.hpp) is generated once and cached under the build folder.
// It is measured without a commit-graph, with one, and with one holding changed-path filters;
// each shape is made in place and the next one replaces it.
//
// Sections: measuring, the measurements, main.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "repo/commit_diff.hpp"
#include "repo/generated_repository.hpp"
#include "repo/git_like_repository.hpp"
#include "repo/history_page.hpp"
#include "repo/history_search.hpp"
#include "repo/load_timing.hpp"

namespace {

using namespace ordane::bench;

constexpr std::int64_t kNow = 1'800'000'000;

// ---- measuring -----------------------------------------------------------------------------

struct Timing {
  double wall = 0;
  double cpu = 0;
};

// Ours in this process and git's command, run after run in turn (so both meet the same load),
// the first run of each a warm-up.
struct Pair {
  std::vector<double> ours, ours_cpu, git, git_cpu;
};

Timing time_ours(const std::function<void()>& work) {
  const auto start = Clock::now();
  const double cpu = cpu_seconds();
  work();
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu};
}

Timing time_git(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env) {
  const ProgramRun run = run_program(argv, env, cwd);
  require_success(argv, run.status);
  return {run.seconds, run.cpu};
}

void report(const std::string& what, const Pair& p) {
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  fmt::print("  {:<58} ordane {:>8.1f} ms  git {:>8.1f} ms  ratio {:>5.2f}   (cpu {:.1f} / {:.1f} ms, {:.2f})\n", what,
             1000 * median(p.ours), 1000 * median(p.git), ratio(median(p.ours), median(p.git)),
             1000 * median(p.ours_cpu), 1000 * median(p.git_cpu), ratio(median(p.ours_cpu), median(p.git_cpu)));
}

void measure(const std::string& what, int runs, const std::function<void()>& ours, const std::vector<std::string>& git,
             const fs::path& repo) {
  const std::vector<std::string> env = program_environment({});
  Pair p;
  for (int r = 0; r < runs + 1; ++r) {
    const Timing o = time_ours(ours);
    const Timing g = time_git(git, repo, env);
    if (r == 0) continue;
    p.ours.push_back(o.wall);
    p.ours_cpu.push_back(o.cpu);
    p.git.push_back(g.wall);
    p.git_cpu.push_back(g.cpu);
  }
  report(what, p);
}

std::vector<std::string> lines_of(const fs::path& repo, const std::string& command) {
  const fs::path out = repo / ".git" / "bench-output";
  must({"sh", "-c", command + " > \"$0\"", out.string()}, repo);
  std::vector<std::string> lines;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  fs::remove(out);
  return lines;
}

// ---- the measurements ----------------------------------------------------------------------

void measure_changed_files(const fs::path& repo, int runs) {
  // Ordinary commits and merges from across the history.
  const auto ordinary = lines_of(repo, "git rev-list --no-merges --all | awk 'NR % 4000 == 7'");
  const auto merges = lines_of(repo, "git rev-list --merges --all | awk 'NR % 3000 == 11'");
  std::size_t files = 0;
  // The window's worker keeps one reader open and asks it commit after commit.
  auto reader = ordane::repo::CommitDiffReader::open(repo.string());
  if (!reader) std::exit(1);
  for (const auto* list : {&ordinary, &merges}) {
    Pair p;
    const std::vector<std::string> env = program_environment({});
    for (int r = 0; r < runs + 1; ++r) {
      for (const std::string& id : *list) {
        const Timing o = time_ours([&] {
          auto changes = reader->changes(id, ordane::repo::MergeView::FirstParent);
          if (!changes) std::exit(1);
          files += changes->files.size();
        });
        const Timing g = time_git({"git", "show", "--stat", "--format=", id}, repo, env);
        if (r == 0) continue;
        p.ours.push_back(o.wall);
        p.ours_cpu.push_back(o.cpu);
        p.git.push_back(g.wall);
        p.git_cpu.push_back(g.cpu);
      }
    }
    report(fmt::format("changed files of a {} (median of {})", list == &ordinary ? "commit" : "merge", list->size()), p);
  }
  if (files == 0) std::exit(1);
}

void measure_search(const fs::path& repo, int runs, const std::string& label) {
  auto search = [&](const std::string& typed) {
    return [&repo, typed] {
      ordane::repo::SearchRequest request;
      request.query = ordane::repo::parse_search_query(typed);
      std::size_t hits = 0;
      auto done = ordane::repo::search_history(
          repo.string(), request, [&](std::vector<ordane::repo::SearchHit>&& batch) { hits += batch.size(); }, {}, kNow);
      if (!done) std::exit(1);
    };
  };
  measure(fmt::format("search \"leak\" ({})", label), runs, search("leak"),
          {"git", "log", "--all", "-i", "--grep=leak", "--format=%H"}, repo);
  // git's --all starts from the tags as well, which the history's scope does not; the same tips
  // give the same commits.
  for (const std::string path : {"builtin/log-0000.c", "Documentation"}) {
    measure(fmt::format("path:{} ({})", path, label), runs, search("path:" + path),
            {"git", "log", "HEAD", "--branches", "--remotes", "--format=%H", "--", path}, repo);
  }
}

void measure_page(const fs::path& repo, int runs) {
  measure("a page of 400 from row 20,000 (history order)", runs,
          [&repo] {
            ordane::repo::HistoryPageRequest request;
            request.start = 0;
            request.count = 20'000;
            request.following = 0;
            // Where row 20,000 is, as the rows before it were shown.
            static std::string last;
            if (last.empty()) {
              auto first = ordane::repo::read_history_page(repo.string(), request, kNow);
              if (!first || first->commits.empty()) std::exit(1);
              last = first->commits.back().id;
            }
            ordane::repo::HistoryPageRequest next;
            next.start = 20'000;
            next.last_shown = last;
            auto page = ordane::repo::read_history_page(repo.string(), next, kNow);
            if (!page || page->outcome != ordane::repo::PageOutcome::Read) std::exit(1);
          },
          {"git", "log", "--date-order", "--skip=20000", "-400", "HEAD", "--branches", "--remotes",
           "--format=%H %P %an %ae %ct %s%n%b"},
          repo);
}

// What git runs to show the same data as the first frame of the History screen: the change
// lists and their diffs, the newest 400 commits with decorations, the branches with their
// upstreams, the tags newest first with their messages, the stashes.
std::vector<std::vector<std::string>> git_first_frame() {
  return {
      {"git", "status", "--porcelain=v2", "-uall"},
      {"git", "diff"},
      {"git", "diff", "--cached"},
      {"git", "log", "--date-order", "-400", "HEAD", "--branches", "--remotes", "--decorate=full",
       "--format=%H %P %an %ae %ct %d%n%B"},
      {"git", "for-each-ref", "--format=%(refname) %(objectname) %(upstream) %(upstream:track)", "refs/heads",
       "refs/remotes"},
      {"git", "for-each-ref", "--sort=-v:refname", "--format=%(refname) %(*objectname) %(contents)", "refs/tags"},
      {"git", "stash", "list"},
  };
}

void measure_first_frame(const fs::path& repo, const fs::path& scratch, int runs, const std::string& label) {
  const std::vector<std::string> env = program_environment({});
  Pair p;
  for (int r = 0; r < runs + 1; ++r) {
    const ProgramRun run = run_shot(ORDANE_BINARY, "history", repo, scratch);
    Timing git;
    for (const auto& command : git_first_frame()) {
      const Timing one = time_git(command, repo, env);
      git.wall += one.wall;
      git.cpu += one.cpu;
    }
    if (r == 0) continue;
    p.ours.push_back(run.seconds);
    p.ours_cpu.push_back(run.cpu);
    p.git.push_back(git.wall);
    p.git_cpu.push_back(git.cpu);
  }
  report(fmt::format("first frame: ordane --shot history vs git's load ({})", label), p);
}

void remove_commit_graphs(const fs::path& repo) {
  fs::remove(repo / ".git/objects/info/commit-graph");
  fs::remove_all(repo / ".git/objects/info/commit-graphs");
}

}  // namespace

// ---- main --------------------------------------------------------------------------------------

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--phases") {
    for (int r = 0; r < 2; ++r) {
      ordane::repo::detail::PhaseTimes times;
      if (!ordane::repo::detail::load_snapshot_timed(argv[2], kNow, &times)) return 1;
      if (r == 0) continue;
      for (const auto& [phase, seconds] : times) fmt::print("  {:<26} {:>8.1f} ms\n", phase, 1000 * seconds);
    }
    return 0;
  }
  int runs = 5;
  int commits = 80'000;
  bool make_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (arg == "--commits" && i + 1 < argc) commits = std::max(1000, std::atoi(argv[++i]));
    if (arg == "--make-only") make_only = true;
  }
  const fs::path cache = fs::path(ORDANE_BENCH_DATA_DIR) / "repo";
  fs::create_directories(cache);
  const fs::path repo = git_like_repository(cache, commits);
  if (make_only) {
    fmt::print("{}\n", repo.string());
    return 0;
  }
  fmt::print("\n== {}: {} commits, {} refs, {} tags\n", repo.string(),
             lines_of(repo, "git rev-list --all --count").at(0), lines_of(repo, "git for-each-ref | wc -l").at(0),
             lines_of(repo, "git tag | wc -l").at(0));

  // What the program costs before any repository work: start, fonts, first frame, PNG.
  const fs::path tiny = cache / "one-commit";
  if (!fs::exists(tiny / ".git")) {
    fs::create_directories(tiny);
    must({"git", "init", "-q"}, tiny);
    must({"git", "-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "--allow-empty", "-m", "one"},
         tiny);
  }
  fmt::print("\n-- a repository of one commit (the program's fixed cost)\n");
  measure_first_frame(tiny, cache, runs, "one commit");

  remove_commit_graphs(repo);
  fmt::print("\n-- no commit-graph\n");
  measure_changed_files(repo, runs);
  measure_search(repo, runs, "no commit-graph");
  measure_page(repo, runs);
  measure_first_frame(repo, cache, runs, "no commit-graph");

  must({"git", "commit-graph", "write", "--reachable"}, repo);
  fmt::print("\n-- commit-graph without changed-path filters\n");
  measure_search(repo, runs, "commit-graph");
  measure_page(repo, runs);
  measure_first_frame(repo, cache, runs, "commit-graph");

  remove_commit_graphs(repo);
  must({"git", "commit-graph", "write", "--reachable", "--changed-paths"}, repo);
  fmt::print("\n-- commit-graph with changed-path filters\n");
  measure_search(repo, runs, "changed-path filters");
  measure_first_frame(repo, cache, runs, "changed-path filters");
  remove_commit_graphs(repo);
  return 0;
}
