// The bridge carries libgit2's pack protocol over a stream of ours. These tests register a
// private scheme whose streams are pipes to a real `git upload-pack` / `git receive-pack`
// child, fetch and push through it, and read the result back with the git CLI; then they make
// the subtransport and the stream fail in each way a transport can and check what libgit2
// reports.
#include "transport/smart.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

#include "core/git.hpp"
#include "support/fixture.hpp"

// Passed to posix_spawnp so the child git gets this process's environment, including the isolated
// HOME set in the test main.
extern char** environ;

namespace ordane::transport {
namespace {

constexpr const char* kScheme = "ordane-pipe";
constexpr std::string_view kPrefix = "ordane-pipe://localhost";

// A git service program running as a child, its stdin and stdout as our stream.
class PipeStream final : public Stream {
 public:
  PipeStream(const std::string& program, const std::string& path) {
    // O_CLOEXEC keeps these ends out of the child. The dup2 copies onto 0 and 1 are made without
    // that flag, so they survive the exec.
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads from the read end of `to_child` and writes to the write end of `from_child`;
    // it shares this process's stderr.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<std::string> args{"git", program, path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp looks "git" up in PATH and returns an error number instead of setting errno.
    if (posix_spawnp(&pid_, "git", &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("spawn failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so the child's exit shows up as end of file on `out_`
    // and closing `in_` shows up as end of file in the child.
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    // With SIGPIPE ignored, writing to a child that has exited returns an error, which `write`
    // reports as BrokenPipe, instead of killing the test binary.
    signal(SIGPIPE, SIG_IGN);
  }
  // Both ends are closed before waitpid so the child sees end of file and exits; waiting first
  // could block on a child still waiting for input.
  ~PipeStream() override {
    close(in_);
    close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    // A single read that may return fewer bytes than asked; 0 at end of file is passed on as 0.
    const ssize_t n = ::read(out_, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(IoError{IoError::Kind::Other, "pipe read failed"});
    return static_cast<std::size_t>(n);
  }
  std::expected<void, IoError> write(std::span<const char> bytes) override {
    // Loops because a write may take only part of the bytes; subspan drops what was written.
    while (!bytes.empty()) {
      const ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0) return std::unexpected(IoError{IoError::Kind::BrokenPipe, "pipe write failed"});
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// Wraps the pipe stream so that a test can make a read or write fail.
class FaultyStream final : public Stream {
 public:
  FaultyStream(std::unique_ptr<Stream> inner, std::optional<IoError> read_error)
      : inner_(std::move(inner)), read_error_(std::move(read_error)) {}
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    // When an error is set, every read fails with it while writes still pass through, so the
    // request reaches the service but its reply is never read.
    if (read_error_) return std::unexpected(*read_error_);
    return inner_->read(buffer);
  }
  std::expected<void, IoError> write(std::span<const char> bytes) override {
    return inner_->write(bytes);
  }

 private:
  std::unique_ptr<Stream> inner_;
  std::optional<IoError> read_error_;
};

// What the next transport does; the factory reads it through its payload.
struct Behaviour {
  // Makes the stream for each request; tests swap it out between fetches.
  std::function<Result<std::unique_ptr<Stream>>(std::string_view, git_smart_service_t)> action;
  std::vector<git_smart_service_t> services;  // every action libgit2 asked for
  int closes = 0;
  bool owner_seen = false;
};

class PipeSubtransport final : public Subtransport {
 public:
  // Keeps a reference to the fixture's Behaviour, which outlives every transport made during a
  // test.
  explicit PipeSubtransport(Behaviour& behaviour) : behaviour_(behaviour) {}
  Result<std::unique_ptr<Stream>> action(std::string_view url,
                                         git_smart_service_t service) override {
    behaviour_.services.push_back(service);
    // Records whether an owning transport was set while the action ran.
    behaviour_.owner_seen = owner_transport() != nullptr;
    return behaviour_.action(url, service);
  }
  Status close() override {
    ++behaviour_.closes;
    return {};
  }

 private:
  Behaviour& behaviour_;
};

// `payload` is the `&behaviour` given at registration, so every transport libgit2 makes shares the
// one Behaviour.
int pipe_factory(git_transport** out, git_remote* owner, void* payload) {
  auto* behaviour = static_cast<Behaviour*>(payload);
  // Not stateless: one stream carries the ref listing and the pack exchange that follows it.
  return make_smart_transport(out, owner, std::make_unique<PipeSubtransport>(*behaviour),
                              /*stateless_rpc=*/false);
}

Result<std::unique_ptr<Stream>> run_git_service(std::string_view url, git_smart_service_t service) {
  const std::string path(url.substr(kPrefix.size()));
  // Both upload-pack services run upload-pack; every other service runs receive-pack.
  const bool upload = service == GIT_SERVICE_UPLOADPACK_LS || service == GIT_SERVICE_UPLOADPACK;
  return std::make_unique<PipeStream>(upload ? "upload-pack" : "receive-pack", path);
}

class SmartBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    git::ensure_initialized();
    // Registration fails when the scheme is already taken, so any earlier registration is dropped
    // first.
    git_transport_unregister(kScheme);
    ASSERT_EQ(git_transport_register(kScheme, pipe_factory, &behaviour), 0);
    behaviour.action = run_git_service;
    upstream.write("a.txt", "one\n");
    first = upstream.commit_all("first");
    // The bare repository gets upstream's main, which holds only `first`.
    bare.git({"fetch", "-q", upstream.path().string(), "main:main"});
  }
  void TearDown() override { git_transport_unregister(kScheme); }

  // A fresh clone-to-be with "origin" pointing at the bare repository through our scheme.
  git::Repository local_repository(const test::GitRepo& local) {
    local.git({"remote", "add", "origin", std::string(kPrefix) + bare.path().string()});
    auto repository = git::open_repository(local.path().string());
    EXPECT_TRUE(repository);
    return std::move(*repository);
  }

  struct Outcome {
    int code = 0;
    int klass = 0;
    std::string message;
  };
  Outcome fetch(git_repository* repository) {
    git_remote* raw = nullptr;
    EXPECT_EQ(git_remote_lookup(&raw, repository, "origin"), 0);
    git::Remote remote(raw);
    Outcome outcome;
    outcome.code = git_remote_fetch(remote.get(), nullptr, nullptr, nullptr);
    // The class and message are taken only on failure, and only when libgit2 left an error.
    if (outcome.code < 0 && git_error_last() != nullptr) {
      outcome.klass = git_error_last()->klass;
      outcome.message = git_error_last()->message;
    }
    return outcome;
  }

  Behaviour behaviour;
  test::GitRepo upstream;
  test::GitRepo bare{test::GitRepo::Kind::Bare};
  std::string first;
};

TEST_F(SmartBridge, FetchesOverAStatefulStream) {
  test::GitRepo local;
  auto repository = local_repository(local);
  const Outcome outcome = fetch(repository.get());
  ASSERT_EQ(outcome.code, 0) << outcome.message;
  EXPECT_EQ(test::git(local.path(), {"rev-parse", "origin/main"}), first + "\n");
  // fsck prints nothing when every fetched object is whole.
  EXPECT_EQ(test::git(local.path(), {"fsck", "--no-progress"}), "");
  // Stateful: one action for the listing, the pack follows on the same stream.
  EXPECT_EQ(behaviour.services, std::vector<git_smart_service_t>{GIT_SERVICE_UPLOADPACK_LS});
  EXPECT_TRUE(behaviour.owner_seen);
  // At least one close, since libgit2 may close the subtransport more than once.
  EXPECT_GE(behaviour.closes, 1);
}

TEST_F(SmartBridge, PushesOverAStatefulStream) {
  test::GitRepo local;
  auto repository = local_repository(local);
  // This fetch goes straight to the bare path with the CLI, not through the scheme. Resetting to
  // `first` makes the new commit a fast-forward of the bare main.
  local.git({"fetch", "-q", bare.path().string(), "main"});
  local.git({"reset", "-q", "--hard", first});
  local.write("b.txt", "two\n");
  const std::string second = local.commit_all("second");

  git_remote* raw = nullptr;
  ASSERT_EQ(git_remote_lookup(&raw, repository.get(), "origin"), 0);
  git::Remote remote(raw);
  // A writable char array, because git_strarray holds non-const char pointers.
  char refspec[] = "refs/heads/main:refs/heads/main";
  char* refspecs[] = {refspec};
  const git_strarray array{refspecs, 1};
  ASSERT_EQ(git_remote_push(remote.get(), &array, nullptr), 0) << git_error_last()->message;
  EXPECT_EQ(test::git(bare.path(), {"rev-parse", "main"}), second + "\n");
  EXPECT_EQ(behaviour.services, std::vector<git_smart_service_t>{GIT_SERVICE_RECEIVEPACK_LS});
}

TEST_F(SmartBridge, FailuresReachLibgit2WithTheirKind) {
  struct Case {
    const char* name;
    std::function<Result<std::unique_ptr<Stream>>(std::string_view, git_smart_service_t)> action;
    int code;
    int klass;
    std::string message;
  };
  // A plain Error becomes GIT_ERROR with no class and its chain joined by ": ". Error::git keeps
  // its class and code. An IoError becomes a network error, and a thrown exception becomes a
  // network error carrying what() as its message.
  const std::vector<Case> cases{
      {"plain error with context",
       [](auto, auto) -> Result<std::unique_ptr<Stream>> {
         return fail(Error("inner cause").with_context("outer step"));
       },
       GIT_ERROR, GIT_ERROR_NONE, "outer step: inner cause"},
      {"libgit2-style error keeps class and code",
       [](auto, auto) -> Result<std::unique_ptr<Stream>> {
         return fail(Error::git("authentication refused", GIT_ERROR_HTTP, GIT_EAUTH));
       },
       GIT_EAUTH, GIT_ERROR_HTTP, "authentication refused"},
      {"I/O error is a network error",
       [](std::string_view url, git_smart_service_t service) -> Result<std::unique_ptr<Stream>> {
         // Wraps a real service stream, so git runs but reading its reply fails with TimedOut.
         auto inner = run_git_service(url, service);
         return std::make_unique<FaultyStream>(
             std::move(*inner), IoError{IoError::Kind::TimedOut, "pipe read timed out"});
       },
       GIT_ERROR, GIT_ERROR_NET, "pipe read timed out"},
      {"exception stops at the trampoline",
       [](auto, auto) -> Result<std::unique_ptr<Stream>> {
         throw std::runtime_error("unexpected trouble");
       },
       GIT_ERROR, GIT_ERROR_NET, "unexpected trouble"},
  };
  test::GitRepo local;
  auto repository = local_repository(local);
  // The same repository is reused for every case, with only the action swapped before each fetch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    behaviour.action = c.action;
    const Outcome outcome = fetch(repository.get());
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.klass, c.klass);
    EXPECT_EQ(outcome.message, c.message);
  }
  // Every fetch failed, so origin/main was never written, and `rev-parse --verify -q` exits with
  // 1.
  EXPECT_EQ(
      test::run({"git", "-C", local.path().string(), "rev-parse", "--verify", "-q", "origin/main"})
          .exit_code,
      1);
}

}  // namespace
}  // namespace ordane::transport
