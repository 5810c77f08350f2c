// Ending the process while a remote job runs: a normal exit, and no repository left
// half-written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "peers/peer_common.hpp"
#include "peers/sshd.hpp"
#include "remote/remotes.hpp"

namespace ordane::remote {
namespace {

using test::Remotes;

test::CommandResult run_probe(std::string_view verb, const std::string& path, int delay_ms) {
  test::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  return test::run({ORDANE_EXIT_PROBE, std::string(verb), path, std::to_string(delay_ms)},
                   options);
}

TEST(ExitWhileRunning, JobWaitingOnTheNetworkDoesNotHoldUpOrCrashTheExit) {
  test::SilentListener silent;
  const std::string port = std::to_string(silent.port());
  Remotes remotes;
  for (const std::string& url :
       {"ssh://" + test::current_user_name() + "@127.0.0.1:" + port + "/srv/repo.git",
        "http://127.0.0.1:" + port + "/repo.git"}) {
    SCOPED_TRACE(url);
    remotes.work.git({"remote", "set-url", "origin", url});
    for (std::string_view verb : {"fetch", "push"}) {
      const test::CommandResult probe = run_probe(verb, remotes.path(), 300);
      EXPECT_EQ(probe.exit_code, 0) << probe.err;
      EXPECT_EQ(probe.out, "running\n");  // the job was still waiting on the server
      EXPECT_EQ(probe.err, "");
    }
  }
}

TEST(ExitWhileRunning, PullIsNeverCutBetweenCheckOutAndBranch) {
  Remotes remotes;
  const std::string old_head = remotes.work.head_id();
  const test::GitRepo& other = remotes.other();
  for (int i = 0; i < 300; ++i) {
    other.write("many/f" + std::to_string(i) + ".txt", std::string(2000, 'a' + i % 26) + "\n");
  }
  const std::string new_head = other.commit_all("many files");
  other.git({"push", "-q", "origin", "HEAD:main"});

  // Exits at different moments of the job: before it starts, during the fetch, during the
  // check-out, after it. Whatever the moment, the branch and the working tree agree.
  for (int delay : {0, 10, 25, 50, 75, 100, 150, 200, 300}) {
    SCOPED_TRACE(delay);
    remotes.work.git({"reset", "-q", "--hard", old_head});
    remotes.work.git({"clean", "-q", "-f", "-d"});
    const test::CommandResult probe = run_probe("pull", remotes.path(), delay);
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    EXPECT_THAT(remotes.work.head_id(), ::testing::AnyOf(old_head, new_head));
    EXPECT_EQ(remotes.work.git({"status", "--porcelain", "--untracked-files=all"}), "");
  }
  remotes.work.git({"fsck", "--no-progress"});
}

}  // namespace
}  // namespace ordane::remote
