// Fetching a repository whose pack holds more than 100 MB of incompressible data, over our SSH
// transport and, in the same run and from the same sshd, with `git fetch` over OpenSSH.
//
// The repository is generated once and cached under the build folder. Each round starts from
// an empty repository; both clients run in a child process of their own so that wall time and
// peak resident memory (the largest process of each client's tree: for git that includes ssh
// and index-pack) are measured the same way. The median of the rounds is reported.
//
//   bench_ssh_fetch [ROUNDS]
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/git.hpp"
#include "peers/peer_common.hpp"
#include "ssh_transport/ssh_transport.hpp"
#include "transport/context.hpp"
#include "transport/registration.hpp"

// The process environment, copied by run so that a child gets everything the benchmark has set
// plus its extra entries.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ordane;

// Random bytes do not compress, so the pack stays about as large as these files together.
constexpr std::size_t kFiles = 4;
constexpr std::size_t kFileBytes = 27u << 20;  // 4 × 27 MiB = 108 MiB

// Prints with the program's prefix and exits with status 1. It is used for setup failures and for
// any failed step checked by must.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_ssh_fetch: %s\n", message.c_str());
  std::exit(1);
}

// status holds the raw wait status and stays -1 until wait4 fills it. max_rss_kib is ru_maxrss
// from wait4, which Linux reports in kilobytes.
struct Child {
  int status = -1;
  double seconds = 0;
  long max_rss_kib = 0;
};

// Runs argv with `env` added, output to `log`, and waits, measuring like measure_in_child.
Child run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          const fs::path& log = "/dev/null", const fs::path& cwd = {}) {
  // Copies are kept in strings so that data() yields writable char* pointers that stay valid until
  // execvpe. The extra entries are appended after the inherited ones.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // argv is const, but exec wants char*, so a mutable copy supplies the pointers.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  // The clock starts before fork, so the time includes fork and exec as well as the run itself.
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Append mode lets several runs share one log. Both stdout and stderr are redirected to it.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, 1);
    dup2(out, 2);
    // A failed chdir exits with 127, like a failed exec, so must reports it as a failure.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  Child child;
  rusage usage{};
  // Blocks until this child exits, then collects its wait status and its resource usage in one
  // call.
  wait4(pid, &child.status, 0, &usage);
  child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  child.max_rss_kib = usage.ru_maxrss;
  return child;
}

// A child that died by a signal fails here just like one that exited nonzero.
void must(const Child& child, const std::string& what) {
  if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) die(what + " failed");
}

// Reads the first two whitespace-separated fields of a .pub file, the key type and the base64 key,
// and drops the trailing comment. The result is the form written into authorized_keys and
// known_hosts.
std::string first_word_pair(const fs::path& public_key) {
  std::ifstream in(public_key);
  std::string type, blob;
  in >> type >> blob;
  return type + " " + blob;
}

// The cached source: a bare repository with one commit of kFiles random files.
fs::path cached_repository(const fs::path& cache) {
  const fs::path bare = cache / "ssh-fetch-108mib.git";
  // The marker is written only after the clone succeeds. An interrupted generation therefore
  // leaves no marker, and the next run removes the leftovers and starts over.
  if (fs::exists(bare / "ordane-complete")) return bare;
  fs::remove_all(cache / "ssh-fetch-work");
  fs::remove_all(bare);
  fs::create_directories(cache / "ssh-fetch-work");
  const fs::path work = cache / "ssh-fetch-work";
  must(run({"git", "init", "-q", "-b", "main", work.string()}), "git init");
  // The fixed seed makes every regeneration write byte-for-byte the same files and so the same
  // repository.
  std::mt19937_64 random(20261213);
  // 1 << 17 words of 8 bytes make 1 MiB per write. Each 27 MiB file therefore takes exactly 27
  // writes.
  std::vector<std::uint64_t> block(1 << 17);
  for (std::size_t f = 0; f < kFiles; ++f) {
    std::ofstream out(work / ("blob" + std::to_string(f) + ".bin"), std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += block.size() * 8) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), block.size() * 8);
    }
  }
  // Passing the identity through the environment lets the commit succeed whatever identity the
  // user's git config holds.
  const std::vector<std::string> identity{"GIT_AUTHOR_NAME=bench", "GIT_AUTHOR_EMAIL=b@example",
                                          "GIT_COMMITTER_NAME=bench",
                                          "GIT_COMMITTER_EMAIL=b@example"};
  must(run({"git", "-C", work.string(), "add", "-A"}), "git add");
  must(run({"git", "-C", work.string(), "commit", "-q", "-m", "random data"}, identity),
       "git commit");
  // --no-local makes the clone go through the pack protocol instead of copying object files. The
  // bare repository therefore holds a pack, which main measures later.
  must(run({"git", "clone", "-q", "--bare", "--no-local", work.string(), bare.string()}),
       "git clone --bare");
  fs::remove_all(work);
  std::ofstream(bare / "ordane-complete") << "generated\n";
  return bare;
}

// Sets a network error and returns GIT_ERROR, so any transport creation that reaches this factory
// fails.
int no_http(git_transport**, git_remote*, void*) {
  git_error_set_str(GIT_ERROR_NET, "no HTTP in this benchmark");
  return GIT_ERROR;
}

// Our transport, in a child so that its peak memory is its own.
Child fetch_with_ordane(const fs::path& target, const std::string& url) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  // All library setup happens in the child, so initialization and the fetch count toward the
  // child's peak RSS and not the parent's. Exit codes 2 to 6 mark the failing step; must only
  // checks that the code is nonzero.
  if (pid == 0) {
    git::ensure_initialized();
    if (!transport::ensure_transports_registered({no_http, ssh_transport::ssh_transport_factory})) {
      _exit(2);
    }
    git_repository* raw = nullptr;
    if (git_repository_init(&raw, target.c_str(), 0) != 0) _exit(3);
    git::Repository repository(raw);
    git_remote* raw_remote = nullptr;
    if (git_remote_create(&raw_remote, repository.get(), "origin", url.c_str()) != 0) _exit(4);
    git::Remote remote(raw_remote);
    git_config* config = nullptr;
    if (git_repository_config(&config, repository.get()) != 0) _exit(5);
    // The fetch runs inside the repository's config context. The null arguments mean the remote's
    // default refspecs and options are used.
    const int rc = transport::with_repository_context(git::Config(config), [&] {
      return git_remote_fetch(remote.get(), nullptr, nullptr, nullptr);
    });
    if (rc != 0) {
      std::fprintf(stderr, "ordane fetch: %s\n", git_error_last()->message);
      _exit(6);
    }
    // _exit ends the child without running the destructors of the wrappers above or any atexit
    // handlers.
    _exit(0);
  }
  Child child;
  rusage usage{};
  wait4(pid, &child.status, 0, &usage);
  child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  child.max_rss_kib = usage.ru_maxrss;
  return child;
}

// Sorts a copy and takes the upper middle element for even counts: four values give index 2. main
// always has at least one round, so the vector is never empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument makes atoi return 0, which max raises to 1. With no argument the
  // benchmark runs three rounds.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // Resolves the executable's path and goes two folders up to reach the build folder. Because the
  // path is absolute, source is absolute too, and the ssh URL below uses it as the repository
  // path.
  const fs::path build =
      fs::weakly_canonical(fs::absolute(fs::path(argv[0]))).parent_path().parent_path();
  const fs::path cache = build / "bench-cache";
  fs::create_directories(cache);
  std::printf("preparing the repository (cached in %s)...\n", cache.c_str());
  std::fflush(stdout);
  const fs::path source = cached_repository(cache);

  char scratch_template[] = "/tmp/ordane-bench-ssh-XXXXXX";
  if (mkdtemp(scratch_template) == nullptr) die("mkdtemp failed");
  const fs::path scratch = scratch_template;
  const fs::path home = scratch / "home";
  fs::create_directories(home / ".ssh");
  fs::create_directories("/run/sshd");
  // HOME points into the scratch folder, so git and ssh read their known_hosts and config from
  // there. GIT_CONFIG_NOSYSTEM keeps the system-wide gitconfig out. Every later child inherits
  // both settings.
  setenv("HOME", home.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);

  // -N "" gives the key an empty passphrase, so ssh-add can load it without a prompt.
  must(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (scratch / "host").string()}),
       "ssh-keygen");
  must(run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (scratch / "user").string()}),
       "ssh-keygen");
  std::ofstream(scratch / "authorized_keys") << first_word_pair(scratch / "user.pub") << "\n";
  const int port = test::free_tcp_port();
  std::ofstream(scratch / "sshd_config")
      << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (scratch / "host").string()
      << "\nPidFile " << (scratch / "sshd.pid").string() << "\nAuthorizedKeysFile "
      << (scratch / "authorized_keys").string()
      << "\nStrictModes no\nUsePAM no\nPermitRootLogin prohibit-password\n"
         "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUseDNS no\n";
  // -D keeps sshd in the foreground, where ChildProcess can stop it. -e sends its log to stderr,
  // and from there to sshd.log.
  test::ChildProcess sshd({"/usr/sbin/sshd", "-D", "-e", "-f", (scratch / "sshd_config").string()},
                         scratch / "sshd.log");
  const fs::path agent_socket = scratch / "agent.sock";
  test::ChildProcess agent({"ssh-agent", "-D", "-a", agent_socket.string()}, scratch / "agent.log");
  if (!test::wait_until_accepting("127.0.0.1", port, std::chrono::seconds(10))) die("sshd did not start");
  // Waits up to 500 × 20 ms = 10 s for the agent socket. If it never appears, the loop simply ends
  // and ssh-add fails through must.
  for (int i = 0; i < 500 && !fs::exists(agent_socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Set before ssh-add and inherited by every later child, so both the forked client and git's ssh
  // authenticate through the agent.
  setenv("SSH_AUTH_SOCK", agent_socket.c_str(), 1);
  must(run({"ssh-add", "-q", (scratch / "user").string()}), "ssh-add");
  const fs::path known_hosts = home / ".ssh" / "known_hosts";
  // A non-default port needs the [host]:port form. Both clients check the host key against this
  // file.
  std::ofstream(known_hosts) << "[127.0.0.1]:" << port << " "
                             << first_word_pair(scratch / "host.pub") << "\n";

  const passwd* user = getpwuid(getuid());
  const std::string url = "ssh://" + std::string(user->pw_name) +
                          "@127.0.0.1:" + std::to_string(port) + source.string();
  // BatchMode rules out prompts, and StrictHostKeyChecking=yes makes an unknown or changed host
  // key fail the fetch.
  const std::string ssh_command = "ssh -o UserKnownHostsFile=" + known_hosts.string() +
                                  " -o BatchMode=yes -o StrictHostKeyChecking=yes";

  std::vector<double> ours, theirs;
  long ours_rss = 0, theirs_rss = 0;
  // Each round fetches first with our transport and then with git, each into a fresh empty
  // repository. Both targets are removed afterwards, so no round reuses objects from an earlier
  // one.
  for (int round = 0; round < rounds; ++round) {
    const fs::path ours_target = scratch / ("ours" + std::to_string(round));
    const Child o = fetch_with_ordane(ours_target, url);
    must(o, "fetch over the Ordane SSH transport");
    fs::remove_all(ours_target);

    const fs::path git_target = scratch / ("git" + std::to_string(round));
    must(run({"git", "init", "-q", git_target.string()}), "git init");
    must(run({"git", "-C", git_target.string(), "remote", "add", "origin", url}), "remote add");
    const Child g = run({"git", "-C", git_target.string(), "fetch", "-q", "origin"},
                        {"GIT_SSH_COMMAND=" + ssh_command}, scratch / "git-fetch.log");
    must(g, "git fetch over OpenSSH");
    fs::remove_all(git_target);

    std::printf("round %d: ordane %.2f s (peak RSS %ld KiB), git %.2f s (peak RSS %ld KiB)\n",
                round + 1, o.seconds, o.max_rss_kib, g.seconds, g.max_rss_kib);
    std::fflush(stdout);
    ours.push_back(o.seconds);
    theirs.push_back(g.seconds);
    // Peak RSS is reported as the maximum over all rounds, whereas time is reported as the median.
    ours_rss = std::max(ours_rss, o.max_rss_kib);
    theirs_rss = std::max(theirs_rss, g.max_rss_kib);
  }

  // The size of the source's pack files is used as the volume transferred when computing MiB/s.
  std::uintmax_t pack_bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source / "objects" / "pack")) {
    if (entry.path().extension() == ".pack") pack_bytes += entry.file_size();
  }
  const double o = median(ours), g = median(theirs);
  std::printf("pack %.1f MiB, %d rounds\n", static_cast<double>(pack_bytes) / (1 << 20), rounds);
  std::printf("ordane SSH fetch: %.2f s median, %.1f MiB/s, peak RSS %ld KiB\n", o,
              static_cast<double>(pack_bytes) / (1 << 20) / o, ours_rss);
  std::printf("git fetch (OpenSSH): %.2f s median, %.1f MiB/s, peak RSS %ld KiB\n", g,
              static_cast<double>(pack_bytes) / (1 << 20) / g, theirs_rss);
  // A ratio above 1 means our transport was slower. The target is only printed; the exit status is
  // 0 either way.
  std::printf("ratio ordane/git: %.2f (target <= 1.3)\n", o / g);

  // sshd and the agent are stopped before the scratch folder that holds their keys, socket and
  // logs is removed.
  sshd.stop();
  agent.stop();
  fs::remove_all(scratch);
  return 0;
}
