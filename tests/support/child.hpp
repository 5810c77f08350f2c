// Running a piece of a test in a child process: one that may hang (the child is killed after a
// generous bound, and the test fails instead of stalling the suite), or one that needs mounts
// of its own (a small full file system, a read-only folder) that vanish with it.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace ordane::test {

// A child's exit code that means "this machine cannot set that up": the parent skips the test.
inline constexpr int kChildCannotSetUp = 77;

// Runs `body` in a child process, whose gtest checks decide its exit code; waits for it at most
// `bound`. A child that does not end by then is killed and the test fails.
inline void expect_child_passes(const std::function<void()>& body,
                                std::chrono::seconds bound = std::chrono::seconds(120)) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Nothing may leave the child but its exit: an exception would go on to run the rest of
    // the suite in it.
    try {
      body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception in the child: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "exception in the child";
    }
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the child did not end within " << bound.count() << " s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == kChildCannotSetUp) GTEST_SKIP() << "this machine cannot give a child mounts of its own";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (see above)";
}

// In a child: gives it a mount namespace of its own, so that what it mounts goes with it. An
// unprivileged user gets one inside a user namespace of its own, where it stays root. Ends the
// child with kChildCannotSetUp when the machine allows neither.
inline void enter_own_mounts() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) std::_Exit(kChildCannotSetUp);
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) std::_Exit(kChildCannotSetUp);
}

// In a child that entered its own mounts: a file system of `bytes` at `folder`.
inline void mount_small_file_system(const std::filesystem::path& folder, std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) std::_Exit(kChildCannotSetUp);
}

// In a child that entered its own mounts: `folder` read-only, for root as well.
inline void make_read_only(const std::filesystem::path& folder) {
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    std::_Exit(kChildCannotSetUp);
  }
}

}  // namespace ordane::test
