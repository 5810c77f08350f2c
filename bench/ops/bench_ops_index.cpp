// stage_all and unstage_all against `git add -A` and `git reset -q`, in the same run, on a
// generated repository of 10,000 files of which 2,000 are changed (modified, deleted and new).
//
// Every timed run starts from the same state, prepared by the git CLI outside the timing, and
// each side's figure is the median of several runs. The git figures include starting the git
// process, which is what a user of the command pays too. Beside wall-clock time the figures
// give CPU time (user + system; for git that of the child processes), which a machine shared
// with other work disturbs far less.
//
//   bench_ops_index [files] [changed] [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ops/index_ops.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs git with `args` in `dir`, no shell; exits the benchmark when git fails.
void git(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", dir.string()});
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp("git", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "git %s failed\n", args[3].c_str());
    std::exit(1);
  }
}

void write(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

std::string body(int file, int version) {
  std::string text;
  for (int line = 0; line < 20; ++line) {
    text += "file " + std::to_string(file) + " line " + std::to_string(line) + " version " +
            std::to_string(version) + "\n";
  }
  return text;
}

fs::path file_path(const fs::path& root, int file) {
  return root / ("dir" + std::to_string(file / 100)) / ("sub" + std::to_string(file % 7)) /
         ("file" + std::to_string(file) + ".txt");
}

double cpu_milliseconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Sample {
  double wall = 0;
  double cpu = 0;
};

// Wall-clock and CPU time of `work`; `who` says whose CPU time counts (this process, or the
// child processes it waited for).
Sample measure(int who, const std::function<void()>& work) {
  const double cpu_start = cpu_milliseconds(who);
  const auto start = Clock::now();
  work();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          cpu_milliseconds(who) - cpu_start};
}

Sample median(std::vector<Sample> samples) {
  const auto middle = [&samples](auto field) {
    std::vector<double> values;
    for (const Sample& sample : samples) values.push_back(sample.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return {middle(&Sample::wall), middle(&Sample::cpu)};
}

void report(const char* ours_name, const std::vector<Sample>& ours_runs, const char* git_name,
            const std::vector<Sample>& git_runs) {
  const Sample ours = median(ours_runs);
  const Sample theirs = median(git_runs);
  std::printf("%-12s wall %8.1f ms  cpu %8.1f ms | %-12s wall %8.1f ms  cpu %8.1f ms | "
              "ratio wall %.2f  cpu %.2f\n",
              ours_name, ours.wall, ours.cpu, git_name, theirs.wall, theirs.cpu,
              ours.wall / theirs.wall, ours.cpu / theirs.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10'000;
  const int changed = argc > 2 ? std::atoi(argv[2]) : 2'000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  if (files <= 0 || changed <= 0 || changed > files || runs <= 0) {
    std::fprintf(stderr, "usage: bench_ops_index [files] [changed <= files] [runs]\n");
    return 2;
  }

  char pattern[] = "/tmp/ordane-bench-ops-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  const std::string repo = root.string();

  git(root, {"init", "-q", "-b", "main"});
  for (int i = 0; i < files; ++i) write(file_path(root, i), body(i, 0));
  git(root, {"add", "-A"});
  git(root, {"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m",
             "base"});

  // Of the changed files, one in ten is deleted and one in ten new; of the modified ones half
  // grow by a line and half are rewritten at the same size (which costs a content comparison,
  // since size and mode no longer tell).
  const int step = files / changed;
  for (int k = 0; k < changed; ++k) {
    const int i = k * step;
    if (k % 10 == 0) {
      fs::remove(file_path(root, i));
    } else if (k % 10 == 1) {
      write(root / "new" / ("dir" + std::to_string(k % 37)) / ("added" + std::to_string(k) + ".txt"),
            body(i, 2));
    } else if (k % 2 == 0) {
      write(file_path(root, i), body(i, 0) + "one more line\n");
    } else {
      write(file_path(root, i), body(i, 1));
    }
  }

  std::printf("repository: %d files, %d changed; median of %d runs\n", files, changed, runs);

  // stage_all from an index equal to HEAD.
  std::vector<Sample> ours, theirs;
  const auto measure_stage_all = [&](const char* name) {
    ours.clear();
    theirs.clear();
    for (int run = 0; run < runs; ++run) {
      git(root, {"reset", "-q"});
      ours.push_back(measure(RUSAGE_SELF, [&] {
        if (!ordane::ops::stage_all(repo)) std::exit(1);
      }));
      git(root, {"reset", "-q"});
      theirs.push_back(measure(RUSAGE_CHILDREN, [&] { git(root, {"add", "-A"}); }));
    }
    report(name, ours, "git add -A", theirs);
  };
  measure_stage_all("stage_all");

  // unstage_all from an index holding every change.
  ours.clear();
  theirs.clear();
  for (int run = 0; run < runs; ++run) {
    git(root, {"add", "-A"});
    ours.push_back(measure(RUSAGE_SELF, [&] {
      if (!ordane::ops::unstage_all(repo)) std::exit(1);
    }));
    git(root, {"add", "-A"});
    theirs.push_back(measure(RUSAGE_CHILDREN, [&] { git(root, {"reset", "-q"}); }));
  }
  report("unstage_all", ours, "git reset -q", theirs);

  // Again with an attribute file at the top that can convert every text file, so each changed
  // file is written through libgit2's filters.
  git(root, {"reset", "-q"});
  write(root / ".gitattributes", "*.txt text\n");
  git(root, {"add", ".gitattributes"});
  git(root, {"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m",
             "attributes"});
  measure_stage_all("stage_all, .gitattributes");

  // Again with a filter driver configured and named by the attributes for files that did not
  // change: every changed file is asked whether the driver applies, and none goes through it.
  git(root, {"reset", "-q"});
  write(root / ".gitattributes", "*.txt text\n*.bin filter=upper\n");
  git(root, {"config", "filter.upper.clean", "tr a-z A-Z"});
  git(root, {"add", ".gitattributes"});
  git(root, {"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m",
             "driver"});
  measure_stage_all("stage_all, driver elsewhere");

  // And with the driver applying to every text file: each changed file runs it, for both sides.
  git(root, {"reset", "-q"});
  write(root / ".gitattributes", "*.txt filter=upper\n");
  git(root, {"add", ".gitattributes"});
  git(root, {"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m",
             "driver everywhere"});
  measure_stage_all("stage_all, driver on every file");

  fs::remove_all(root);
  return 0;
}
