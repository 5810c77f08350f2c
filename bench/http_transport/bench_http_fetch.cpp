// Fetches a pack of more than 100 MB over HTTP from lighttpd running git http-backend, once
// with libgit2 and Ordane's HTTP transport and once with `git fetch`, alternating, and prints
// the median wall time of each, their ratio and each side's peak resident memory.
//
// Every fetch runs in a child process of its own, so that its peak RSS (the largest process of
// the fetch: for git that is usually index-pack) is measured without the others.
//
//   bench_http_fetch [MEGABYTES] [ROUNDS]      (defaults: 104 MB, 3 rounds)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "http_transport/factory.hpp"
#include "http_transport/transport.hpp"
#include "peers/lighttpd_git_server.hpp"
#include "support/fixture.hpp"
#include "transport/context.hpp"
#include "transport/registration.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ordane;
using Clock = std::chrono::steady_clock;

struct Measure {
  double seconds = 0;
  long peak_rss_kib = 0;
  bool ok = false;
};

int ssh_unavailable(git_transport**, git_remote*, void*) {
  git_error_set_str(GIT_ERROR_NET, "no SSH in this benchmark");
  return GIT_ERROR;
}

// Runs in the measuring child: fetch origin with libgit2 and Ordane's transport.
int fetch_with_ordane(const fs::path& repo_path) {
  git::ensure_initialized();
  if (!transport::ensure_transports_registered({http_transport::http_transport_factory,
                                                ssh_unavailable})) {
    return 1;
  }
  auto repo = git::open_repository(repo_path.string());
  if (!repo) return 1;
  git_remote* raw_remote = nullptr;
  if (git_remote_lookup(&raw_remote, repo->get(), "origin") < 0) return 1;
  git::Remote remote(raw_remote);
  git_config* raw_config = nullptr;
  if (git_repository_config(&raw_config, repo->get()) < 0) return 1;
  const int rc = transport::with_repository_context(git::Config(raw_config), [&] {
    return git_remote_fetch(remote.get(), nullptr, nullptr, nullptr);
  });
  if (rc < 0) {
    std::fprintf(stderr, "fetch failed: %s\n", git_error_last()->message);
    return 1;
  }
  std::fprintf(stderr, "largest response piece held: %zu bytes\n",
               http_transport::response_bytes_high_water());
  return 0;
}

int fetch_with_git(const fs::path& repo_path) {
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("git", "git", "-C", repo_path.c_str(), "fetch", "-q", "origin", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs `work` in a child and reports its wall time and the peak RSS of the child and of every
// process it waited for.
template <class Work>
Measure measure(Work work) {
  std::fflush(nullptr);  // the child must not print the parent's buffered output again
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int rc = work();
    std::fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.peak_rss_kib = usage.ru_maxrss;
  return m;
}

// The peak RSS of git's whole fetch: the intermediate child waits for git and its helpers, so
// its RUSAGE_CHILDREN covers them all.
Measure measure_git(const fs::path& repo) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int rc = fetch_with_git(repo);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const long peak = children.ru_maxrss;
    if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
    _exit(rc);
  }
  close(fds[1]);
  long peak = 0;
  if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = 0;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Measure m;
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.peak_rss_kib = peak;
  return m;
}

std::unique_ptr<test::GitRepo> fresh_clone_target(const std::string& url) {
  auto repo = std::make_unique<test::GitRepo>();
  repo->git({"remote", "add", "origin", url});
  return repo;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 104;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  // The same isolation as the tests: no user configuration reaches git or libgit2.
  test::TempDir home("ordane-bench-home");
  test::write_file(home / ".gitconfig", "[init]\n\tdefaultBranch = main\n");
  setenv("HOME", home.path().c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);

  test::http::LighttpdGitServer server;
  const auto bare = server.create_repository("big.git");
  {
    // Random bytes do not compress, so the pack is as large as the content.
    test::GitRepo source;
    std::mt19937_64 random(42);
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i) {
      std::string content(static_cast<std::size_t>(megabytes) * (1 << 20) / kFiles, '\0');
      for (std::size_t j = 0; j + 8 <= content.size(); j += 8) {
        const std::uint64_t word = random();
        std::memcpy(content.data() + j, &word, 8);
      }
      source.write(fmt::format("blob{}.bin", i), content);
    }
    source.commit_all("large");
    source.git({"push", "-q", bare.string(), "main"});
  }
  // One pack on the server, as a hosted repository has: upload-pack then sends it as it is
  // instead of compressing loose objects again for every fetch.
  test::git(bare, {"repack", "-a", "-d", "-q"});
  std::uintmax_t pack_bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(bare / "objects" / "pack")) {
    if (entry.path().extension() == ".pack") pack_bytes += entry.file_size();
  }
  fmt::print("pack size: {:.1f} MB\n", static_cast<double>(pack_bytes) / 1e6);

  std::vector<double> ours_s, git_s;
  long ours_rss = 0, git_rss = 0;
  for (int round = 0; round < rounds; ++round) {
    auto ours_repo = fresh_clone_target(server.url("big.git"));
    const auto ours = measure([&] { return fetch_with_ordane(ours_repo->path()); });
    auto git_repo = fresh_clone_target(server.url("big.git"));
    const auto git = measure_git(git_repo->path());
    if (!ours.ok || !git.ok) {
      fmt::print(stderr, "a fetch failed (ordane {}, git {})\n", ours.ok, git.ok);
      return 1;
    }
    fmt::print("round {}: ordane {:.2f} s, git {:.2f} s\n", round + 1, ours.seconds, git.seconds);
    ours_s.push_back(ours.seconds);
    git_s.push_back(git.seconds);
    ours_rss = std::max(ours_rss, ours.peak_rss_kib);
    git_rss = std::max(git_rss, git.peak_rss_kib);
  }
  const double ratio = median(ours_s) / median(git_s);
  fmt::print("median: ordane {:.2f} s, git fetch {:.2f} s, ratio {:.2f} (target <= 1.30)\n",
             median(ours_s), median(git_s), ratio);
  fmt::print("peak RSS: ordane {:.1f} MiB, git fetch (largest process) {:.1f} MiB\n",
             static_cast<double>(ours_rss) / 1024, static_cast<double>(git_rss) / 1024);
  return 0;
}
