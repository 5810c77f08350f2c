/*
 * Tests bounded_command::run, which starts a program with given arguments and standard input and
 * returns its exit status and standard output, or an error kind. The sh helper wraps a script in
 * sh -c with a 64 KiB output cap and a 10 s limit unless told otherwise. Several cases start
 * background grandchildren and then use process_gone to check through /proc that none is left
 * alive. kHang bounds each wait so a broken runner fails the test instead of blocking it.
 */
#include "framework/bounded_command.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.hpp"

namespace {

using bounded_command::ErrorKind;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A bound for hangs only: every case here ends in well under a second when the runner works.
constexpr auto kHang = 15s;

auto sh(const std::string& script, std::string_view input = {}, std::size_t cap = 65536,
        std::chrono::milliseconds limit = 10s) {
  const std::vector<std::string> args{"-c", script};
  return bounded_command::run("sh", args, input, cap, limit);
}

// True once no live process has this pid (a zombie counts as gone).
bool process_gone(const std::string& pid_text) {
  const auto deadline = Clock::now() + kHang;
  while (Clock::now() < deadline) {
    std::ifstream stat("/proc/" + pid_text + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    // The state letter follows ") ", and the last ')' is searched because the command name may
    // itself contain one; a missing file or a Z state counts as gone.
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(BoundedCommand, ReportsExitCodesAndSignalDeaths) {
  const auto ok = sh("exit 0");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->exit_status, 0);
  const auto three = sh("exit 3");
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->exit_status, 3);
  const auto killed = sh("kill -TERM $$");
  ASSERT_TRUE(killed.has_value());
  // A death by signal is reported as 128 plus the signal number, as a shell would report it.
  EXPECT_EQ(killed->exit_status, 128 + SIGTERM);
}

TEST(BoundedCommand, PassesArgumentsWithoutAShellAndDiscardsStandardError) {
  const std::vector<std::string> args{"%s|", "a b", "$HOME", "*"};
  const auto printed = bounded_command::run("printf", args, {}, 1024, 10s);
  ASSERT_TRUE(printed.has_value());
  // Arguments reach printf verbatim, with no word splitting, variable expansion or globbing.
  EXPECT_EQ(printed->output, "a b|$HOME|*|");

  const auto both = sh("echo to-stderr >&2; echo to-stdout");
  ASSERT_TRUE(both.has_value());
  // Only standard output is captured; the standard error line is dropped.
  EXPECT_EQ(both->output, "to-stdout\n");
}

TEST(BoundedCommand, TheChildInheritsNoOtherDescriptors) {
  const int leaked = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 3);
  // Passes only if run closes descriptors it did not set up itself before the child starts.
  const auto result = sh("if [ -e /proc/self/fd/" + std::to_string(leaked) +
                         " ]; then echo open; else echo closed; fi");
  close(leaked);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->output, "closed\n");
}

TEST(BoundedCommand, FeedsStandardInput) {
  const auto echoed = bounded_command::run("cat", {}, "protocol=https\nhost=example\n\n", 1024, 10s);
  ASSERT_TRUE(echoed.has_value());
  EXPECT_EQ(echoed->output, "protocol=https\nhost=example\n\n");

  // More than a pipe holds, so writing and reading must interleave.
  const std::string big(1 << 20, 'x');
  const auto counted = sh("wc -c", big);
  ASSERT_TRUE(counted.has_value());
  // wc may pad the count with leading spaces, which are dropped before comparing.
  EXPECT_EQ(counted->output.substr(counted->output.find_first_not_of(' ')), "1048576\n");
}

TEST(BoundedCommand, AChildThatNeverReadsALargeInputStillEnds) {
  const std::string big(8 << 20, 'y');
  const auto start = Clock::now();
  // The script exits without reading the 8 MiB of input; run must stop writing and still return
  // its output.
  const auto quits = sh("echo early", big);
  ASSERT_TRUE(quits.has_value());
  EXPECT_EQ(quits->exit_status, 0);
  EXPECT_EQ(quits->output, "early\n");

  const std::vector<std::string> args{"30"};
  // sleep never reads either, and the 300 ms limit ends it with TimedOut.
  const auto stalls = bounded_command::run("sleep", args, big, 1024, 300ms);
  ASSERT_FALSE(stalls.has_value());
  EXPECT_EQ(stalls.error().kind, ErrorKind::TimedOut);
  EXPECT_LT(Clock::now() - start, kHang);
}

TEST(BoundedCommand, TimesOutAndKillsTheWholeGroup) {
  ordane::test::TempDir dir;
  const auto pid_file = dir / "grandchild.pid";
  const auto start = Clock::now();
  // A grandchild records its pid, then both wait with standard input closed.
  const auto result =
      sh("sleep 30 <&- & echo $! > '" + pid_file.string() + "'; exec sleep 30 <&-", {}, 1024, 1500ms);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::TimedOut);
  EXPECT_LT(Clock::now() - start, kHang);
  std::string pid = ordane::test::read_file(pid_file);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  ASSERT_FALSE(pid.empty());
  // A time-out must kill the grandchild too, not only the direct child.
  EXPECT_TRUE(process_gone(pid)) << "grandchild " << pid << " survived the time-out";
}

TEST(BoundedCommand, AGrandchildHoldingThePipeDoesNotHoldTheCaller) {
  const auto start = Clock::now();
  // The shell exits at once while the background sleep keeps the output pipe open; run must still
  // return, and the grandchild must be gone afterwards.
  const auto result = sh("sleep 30 & echo $!", {}, 1024, 20s);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_LT(Clock::now() - start, kHang);
  std::string pid = result->output;
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(process_gone(pid)) << "grandchild " << pid << " still runs";
}

TEST(BoundedCommand, EnforcesTheOutputCap) {
  // A cap of 65536 accepts exactly that many bytes; one more byte is OutputLimit.
  const auto exact = sh("head -c 65536 /dev/zero");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->output.size(), 65536u);

  const auto over = sh("head -c 65537 /dev/zero");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, ErrorKind::OutputLimit);

  const auto start = Clock::now();
  // yes never ends on its own, so only the cap stops it, well before the 20 s limit.
  const auto endless = bounded_command::run("yes", {}, {}, 65536, 20s);
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error().kind, ErrorKind::OutputLimit);
  EXPECT_LT(Clock::now() - start, kHang);
}

TEST(BoundedCommand, TellsAMissingProgramFromOneThatCannotStart) {
  const auto missing = bounded_command::run("ordane-no-such-program", {}, {}, 1024, 10s);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  // NotFound covers both a bare name missing from the search path and an absolute path that does
  // not exist.
  EXPECT_EQ(missing.error().message, "program not found: ordane-no-such-program");

  const auto missing_path = bounded_command::run("/nonexistent/dir/helper", {}, {}, 1024, 10s);
  ASSERT_FALSE(missing_path.has_value());
  EXPECT_EQ(missing_path.error().kind, ErrorKind::NotFound);

  ordane::test::TempDir dir;
  ordane::test::write_file(dir / "not-executable", "#!/bin/sh\necho hi\n");
  // A file that exists but cannot be executed is StartFailed rather than NotFound.
  const auto denied = bounded_command::run((dir / "not-executable").string(), {}, {}, 1024, 10s);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().kind, ErrorKind::StartFailed);
}

}  // namespace
