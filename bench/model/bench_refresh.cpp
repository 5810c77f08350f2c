// What an operation and an outside change cost the window model on the large generated
// repository (dirty: 200 modified, 50 staged, 50 untracked files), against the git CLI and a
// full load in the same run.
//
//   bench_refresh [--runs N]
//
// Staging one file: the model's stage handler until the model is ready for the next frame
// (the file staged, the snapshot refreshed), against `git add FILE`, `git status
// --porcelain=v2 -uall` and `git diff --cached -- FILE` (what the window then shows).
//
// An outside edit of one file: from the write until the refreshed model (the watch's events
// read and the refresh run; the debounce wait itself left out), against a full load.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/app_model.hpp"
#include "repo/generated_repository.hpp"
#include "repo/snapshot.hpp"

namespace {

using namespace ordane::bench;
using namespace std::chrono_literals;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void print_ratio(const char* what, double ours, const char* other_name, double other) {
  fmt::print("{:<44} ordane {:>8.1f} ms   {:<22} {:>8.1f} ms   ratio {:.2f}\n", what, 1000 * ours, other_name,
             1000 * other, other > 0 ? ours / other : 0.0);
}

void stage_one_file(const fs::path& repo, int runs) {
  ordane::model::AppModel model;
  if (!model.open_repository(repo.string())) std::exit(1);
  Clock::time_point now = Clock::now();
  model.follow_repository(now);  // watches, as the window does from its first frame
  model.window_focused(now);     // the first refresh after the open reads everything once
  model.finish_reading();

  // Each run stages another of the modified files; ours take files 0.., git's 100...
  std::vector<double> ours;
  for (int r = 0; r <= runs; ++r) {
    const std::string path = path_of(r);
    const auto start = Clock::now();
    const ordane::Status staged = model.apply(ordane::model::command::StageFile{path});
    const double took = seconds_since(start);
    if (!staged) {
      fmt::print(stderr, "bench_refresh: staging failed: {}\n", staged.error().chain(": "));
      std::exit(1);
    }
    if (r > 0) ours.push_back(took);  // the first is a warm-up, like git's
  }

  std::vector<double> git;
  for (int r = 0; r <= runs; ++r) {
    const std::string path = path_of(100 + r);
    double took = run_child({"git", "add", "--", path}, repo).seconds;
    took += run_child({"git", "status", "--porcelain=v2", "-uall"}, repo).seconds;
    took += run_child({"git", "diff", "--cached", "--", path}, repo).seconds;
    if (r > 0) git.push_back(took);
  }
  print_ratio("stage one file, model ready for the next frame", median(ours), "git add+status+diff", median(git));
}

void outside_edit(const fs::path& repo, int runs) {
  ordane::model::AppModel model;
  if (!model.open_repository(repo.string())) std::exit(1);
  Clock::time_point now = Clock::now();
  model.follow_repository(now);
  model.window_focused(now);
  model.finish_reading();
  if (!model.watching()) {
    fmt::print(stderr, "bench_refresh: the repository could not be watched\n");
    std::exit(1);
  }

  std::vector<double> ours;
  for (int r = 0; r <= runs; ++r) {
    std::ofstream(repo / path_of(300 + r), std::ios::app) << "an outside edit " << r << "\n";
    const auto start = Clock::now();
    now += 10ms;
    const bool early = model.follow_repository(now);  // sees the change, waits for quiet
    now += 1s;
    (void)model.follow_repository(now);  // starts the read on another thread
    const bool refreshed = model.finish_reading();
    const double took = seconds_since(start);
    if (early || !refreshed) {
      fmt::print(stderr, "bench_refresh: the outside edit was not refreshed as expected\n");
      std::exit(1);
    }
    if (r > 0) ours.push_back(took);
  }

  std::vector<double> full;
  for (int r = 0; r <= runs; ++r) {
    const auto start = Clock::now();
    if (!ordane::repo::load_snapshot(repo.string())) std::exit(1);
    if (r > 0) full.push_back(seconds_since(start));
  }
  print_ratio("outside edit of one file, refreshed model", median(ours), "full load", median(full));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path repo = generated_repository(fs::path(ORDANE_BENCH_DATA_DIR) / "repo");
  make_clean(repo);
  make_dirty(repo);
  fmt::print("\n== generated, dirty: medians of {} runs\n", runs);
  stage_one_file(repo, runs);
  outside_edit(repo, runs);
  make_clean(repo);
  return 0;
}
