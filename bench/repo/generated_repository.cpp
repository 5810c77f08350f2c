// The generated repository and the benchmarks' child processes. Sections: processes and timing,
// the generated repository.
#include "repo/generated_repository.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace ordane::bench {

// ---- processes and timing ------------------------------------------------------------------

ChildRun run_child(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input) {
  // execvp needs a null-terminated array of char pointers; these point into the strings of `argv`,
  // which the caller keeps alive until waitpid returns.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int in_pipe[2] = {-1, -1};
  // A pipe is made only when there is input; with none, the child's standard input is /dev/null,
  // so a command that reads it sees end of file at once. A failure to make the pipe aborts the
  // benchmark.
  if (!input.empty() && pipe(in_pipe) != 0) std::abort();
  // The clock starts before fork, so the measured seconds include creating the process, exec and
  // feeding the input, not only the command's own work.
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // A failed chdir ends the child with 127, the status a shell uses for a command that could not
    // run, which require_success then reports as a failure.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(in_pipe[0] >= 0 ? in_pipe[0] : null, 0);
    // Only standard output is discarded; standard error stays as it was, so a failing command
    // still prints its message.
    dup2(null, 1);
    // The child closes its copy of the write end; while any writer stays open, a child reading its
    // standard input would never see end of file.
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent writes all input before waiting, while the child reads concurrently, so input
  // larger than the pipe buffer gets through; closing the write end then gives the child end of
  // file. A short or failed write ends the loop early.
  if (in_pipe[0] >= 0) {
    close(in_pipe[0]);
    std::size_t written = 0;
    while (written < input.size()) {
      const ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    close(in_pipe[1]);
  }
  ChildRun run;
  waitpid(pid, &run.status, 0);
  // Taken after waitpid, so the time covers the child up to its exit.
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

void require_success(const std::vector<std::string>& argv, int status) {
  // Only a normal exit with code 0 passes; a death by signal or a nonzero code prints the command
  // with its words joined by spaces and ends this process with 1. The value -1 is not a normal
  // exit, so run_shot passes it to force this path.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::string line;
  for (const auto& a : argv) line += a + " ";
  fmt::print(stderr, "benchmark: failed: {}\n", line);
  std::exit(1);
}

void must(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input) {
  require_success(argv, run_child(argv, cwd, input).status);
}

// Taken by value, so sorting leaves the caller's data alone. For an even count it returns the
// upper of the two middle values (four values give index 2), and 0 for none.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

// Unlike run_child, the child gets exactly `env` as its environment, and both standard output and
// standard error go to /dev/null.
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A non-portable (_np) spawn action: the child changes to `cwd` before the program starts.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProgramRun run;
  const auto start = Clock::now();
  pid_t pid = 0;
  // When spawning fails, `run` keeps its defaults: zero times and status -1, which require_success
  // treats as a failure.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    rusage usage{};
    // wait4 reports the usage of this one child, so the CPU time and peak are its own rather than
    // a sum over every waited-for child.
    wait4(pid, &run.status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // User plus system time, with seconds and microseconds summed separately: 1 s 600000 µs user
    // and 0 s 500000 µs system give 1 + 0 + 1.1 = 2.1 s.
    run.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // On Linux ru_maxrss is in kibibytes, as the field name expects.
    run.peak_kib = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// The entries of `extra` come first; of this process's environment only the five named variables
// are copied, each only when set.
std::vector<std::string> program_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = extra;
  for (const char* keep : {"HOME", "PATH", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "LANG"}) {
    if (const char* value = std::getenv(keep)) env.push_back(fmt::format("{}={}", keep, value));
  }
  return env;
}

ProgramRun run_shot(const std::string& binary, const std::string& screen, const fs::path& repo, const fs::path& scratch) {
  // The picture goes under `scratch`, which is also the child's working directory, and is deleted
  // after the check, so every run must write it anew.
  const fs::path png = scratch / (screen + ".png");
  const std::vector<std::string> env = program_environment({"ORDANE_REPO=" + repo.string(), "QT_QPA_PLATFORM=offscreen"});
  const std::vector<std::string> argv = {binary, "--shot", screen, "--shot-out", png.string()};
  const ProgramRun run = run_program(argv, env, scratch);
  require_success(argv, run.status);
  // A clean exit that leaves no picture counts as a failure by passing -1, which is not a normal
  // exit status.
  if (!fs::exists(png)) require_success(argv, -1);
  fs::remove(png);
  return run;
}

// The same user-plus-system sum as in run_program, for this process itself; callers subtract two
// readings.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- the generated repository --------------------------------------------------------------

constexpr int kVersion = 1;  // bump when the generated shape changes

// A hundred files to a folder: file 12345 is src/d123/file12345.txt, file 7 is
// src/d000/file00007.txt.
std::string path_of(int file) { return fmt::format("src/d{:03}/file{:05}.txt", file / 100, file); }

std::string content_of(int file, int revision) {
  std::string text;
  for (int line = 0; line < 12; ++line) {
    text += line == revision % 12 ? fmt::format("line {} of file {} at revision {}\n", line, file, revision)
                                  : fmt::format("line {} of file {}\n", line, file);
  }
  return text;
}

namespace {

void append_blob(std::string& stream, const std::string& path, const std::string& content) {
  // A fast-import modify with inline data; `data` carries the exact byte count, and the newline
  // after the content is the optional one fast-import accepts there.
  stream += fmt::format("M 100644 inline {}\ndata {}\n{}\n", path, content.size(), content);
}

// One history: main with short side branches merged back every 40 commits, three long-lived
// upstream lines that their local branches are far behind, and a release line of its own.
std::string history_stream() {
  std::string s;
  // The whole stream is built in memory and handed to fast-import at once, so it is reserved up
  // front.
  s.reserve(64u << 20);
  const std::int64_t base = 1'500'000'000;
  int mark = 0;
  // Each call writes one commit with the next mark and returns that mark; `from` and `merge` of 0
  // mean no such parent, `files` appends the changes, and the blank line ends the commit.
  auto commit = [&](const std::string& ref, int from, int merge, std::int64_t time, auto&& files) {
    ++mark;
    const std::string message = fmt::format("Change {}\n\nGenerated for the snapshot benchmark.\n", mark);
    s += fmt::format("commit {}\nmark :{}\ncommitter Bench <bench@example.com> {} +0000\ndata {}\n{}", ref, mark, time,
                     message.size(), message);
    if (from > 0) s += fmt::format("from :{}\n", from);
    if (merge > 0) s += fmt::format("merge :{}\n", merge);
    files();
    s += "\n";
    return mark;
  };

  // The root commit holds every file at revision 0; every later commit changes only one file, and
  // each merge none.
  int main_tip = commit("refs/heads/main", 0, 0, base, [&] {
    for (int f = 0; f < kFiles; ++f) append_blob(s, path_of(f), content_of(f, 0));
  });
  std::vector<int> main_marks = {main_tip};
  int produced = 1;
  while (produced < kCommits) {
    // Times grow 300 s per produced commit; side commits are 10 s apart and their merge comes 60 s
    // after the step's time.
    const std::int64_t time = base + produced * 300;
    // Every 40th step makes three commits on refs/heads/side from main's tip and a merge of them
    // into main; `produced` counts all four, so it goes from 40 to 44 and the next side branch
    // comes at 80.
    if (produced % 40 == 0) {
      int side = main_tip;
      for (int k = 0; k < 3; ++k) {
        const int f = (produced * 7 + k) % kFiles;
        side = commit("refs/heads/side", side, 0, time + k * 10, [&] { append_blob(s, path_of(f), content_of(f, produced + k)); });
      }
      produced += 3;
      main_tip = commit("refs/heads/main", main_tip, side, time + 60, [] {});
    } else {
      const int f = (produced * 13) % kFiles;
      main_tip = commit("refs/heads/main", main_tip, 0, time, [&] { append_blob(s, path_of(f), content_of(f, produced)); });
    }
    // Only main's own tips are recorded, side commits excluded, so the fractions below index
    // main's history.
    main_marks.push_back(main_tip);
    ++produced;
  }
  auto point = [&](const std::string& ref, int at) { s += fmt::format("reset {}\nfrom :{}\n\n", ref, at); };
  // at(f) picks main's tip at fraction f of that history, truncated: at(1.0) is the last tip,
  // at(0.05) a commit about 5% of the way from the root.
  const auto at = [&](double fraction) { return main_marks[static_cast<std::size_t>(fraction * (main_marks.size() - 1))]; };
  // A reset points a ref at an existing mark without making a commit.
  point("refs/remotes/origin/main", at(0.999));
  // Local branches far behind their upstreams.
  point("refs/heads/stable", at(0.05));
  point("refs/remotes/origin/stable", at(1.0));
  point("refs/heads/legacy", at(0.25));
  point("refs/remotes/origin/legacy", at(0.75));
  point("refs/heads/nightly", at(0.5));
  // A release line that went its own way: ahead and behind at once.
  int release = at(0.6);
  for (int k = 0; k < 200; ++k) {
    const int f = (k * 31) % kFiles;
    release = commit("refs/remotes/origin/nightly", release, 0, base + static_cast<std::int64_t>(0.6 * kCommits * 300) + k * 400,
                     [&] { append_blob(s, path_of(f), content_of(f, 90'000 + k)); });
  }
  point("refs/remotes/origin/side", at(0.9));
  point("refs/tags/v1.0", at(0.5));
  point("refs/tags/v2.0", at(0.9));
  s += "done\n";
  return s;
}

}  // namespace

fs::path generated_repository(const fs::path& cache) {
  const fs::path repo = cache / "history";
  const fs::path ready = cache / fmt::format("history.ready.{}", kVersion);
  // The marker carries kVersion and is written last, so an interrupted generation or a changed
  // shape leaves no marker and the repository is removed and made again.
  if (fs::exists(ready)) return repo;
  fs::remove_all(repo);
  fs::create_directories(repo);
  fmt::print("generating {} commits and {} files in {} (once)...\n", kCommits, kFiles, repo.string());
  const auto start = Clock::now();
  must({"git", "init", "-q", "-b", "main"}, repo);
  // The whole history goes to one fast-import on its standard input; with --done it fails unless
  // the stream ends with `done`.
  must({"git", "fast-import", "--quiet", "--done", "--active-branches=16"}, repo, history_stream());
  // fast-import writes objects and refs only; the forced checkout fills the working tree and index
  // from main.
  must({"git", "checkout", "-q", "-f", "main"}, repo);
  must({"git", "config", "user.name", "Bench"}, repo);
  must({"git", "config", "user.email", "bench@example.com"}, repo);
  must({"git", "remote", "add", "origin", "https://example.org/bench.git"}, repo);
  // Each local branch gets origin as its remote and the same-named branch as merge, which makes
  // refs/remotes/origin/<name> its upstream, e.g. stable at 5% against origin/stable at the tip.
  for (const char* branch : {"main", "stable", "legacy", "nightly", "side"}) {
    must({"git", "config", fmt::format("branch.{}.remote", branch), "origin"}, repo);
    must({"git", "config", fmt::format("branch.{}.merge", branch), fmt::format("refs/heads/{}", branch)}, repo);
  }
  must({"git", "stash", "list"}, repo);
  fmt::print("generated in {:.1f} s\n", std::chrono::duration<double>(Clock::now() - start).count());
  std::ofstream(ready) << "ok\n";
  return repo;
}

void make_clean(const fs::path& repo) {
  // reset --hard restores the index and tracked files; clean -fdq removes untracked files and
  // folders, though not ignored ones.
  must({"git", "reset", "-q", "--hard"}, repo);
  must({"git", "clean", "-fdq"}, repo);
  // Waiting over a second puts every file's timestamp in an earlier second than the index refresh
  // that follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  must({"git", "update-index", "-q", "--refresh"}, repo);
}

void make_dirty(const fs::path& repo) {
  // Files 0 to 249 get a line appended; 200 to 249 are then staged, which leaves 0 to 199 modified
  // in the working tree only.
  for (int f = 0; f < 250; ++f) {
    std::ofstream(repo / path_of(f), std::ios::app) << "a line added for the benchmark " << f << "\n";
  }
  std::vector<std::string> add = {"git", "add", "--"};
  for (int f = 200; f < 250; ++f) add.push_back(path_of(f));
  must(add, repo);
  fs::create_directories(repo / "untracked/deeper");
  for (int u = 0; u < 50; ++u) {
    // Even numbers go to untracked/, odd ones to untracked/deeper/ (new00.txt at the top,
    // new01.txt deeper); content numbers from 50,000 name no tracked file.
    std::ofstream(repo / fmt::format("untracked/{}new{:02}.txt", u % 2 ? "deeper/" : "", u)) << content_of(50'000 + u, 0);
  }
  // The same wait, so the new timestamps lie in an earlier second than the load that follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

}  // namespace ordane::bench
