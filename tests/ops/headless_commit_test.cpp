// The "--stage-commit" launch mode end to end, through the built program. It needs the whole
// application (toolkit included) built beside the tests, and is skipped when it is not.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/oracle.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;
using test::porcelain;
using test::trimmed;

TEST(HeadlessCommit, StagesCommitsAndReportsThroughTheProgram) {
  const fs::path program = test::build_dir() / "src/app/ordane";
  if (!fs::exists(program)) GTEST_SKIP() << "the ordane program is not built at " << program;

  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  repo.write("a.txt", "b\n");
  repo.write("new/file.txt", "new\n");
  test::TempDir shots;
  test::RunOptions options;
  options.env["ORDANE_REPO"] = repo.path().string();
  options.env["DISPLAY"] = std::nullopt;
  options.timeout = std::chrono::seconds(60);

  // A blank message stages everything, then fails, and the staged index stays.
  auto blank = test::run({program.string(), "--stage-commit", " \t "}, options);
  EXPECT_EQ(blank.exit_code, 1);
  EXPECT_EQ(blank.err, "ordane: could not create commit: empty commit message\n");
  EXPECT_EQ(porcelain(repo), "M  a.txt\nA  new/file.txt\n");

  // Only the commit is made when a narrow shot is asked for as well.
  const fs::path png = shots / "narrow.png";
  auto done = test::run({program.string(), "--stage-commit", "From the command line\n",
                         "--shots-narrow", png.string()},
                        options);
  ASSERT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(done.out, "ordane: committed " + repo.head_id().substr(0, 7) + " to " +
                          repo.path().string() + "\n");
  EXPECT_FALSE(fs::exists(png));
  EXPECT_EQ(porcelain(repo), "");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "From the command line\n\n");

  // A clean repository still gets a commit, with its parent's tree.
  auto again = test::run({program.string(), "--stage-commit", "again"}, options);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(repo.git({"rev-parse", "HEAD^{tree}"}), repo.git({"rev-parse", "HEAD~1^{tree}"}));
  EXPECT_EQ(trimmed(repo.git({"rev-list", "--count", "HEAD"})), "3");
}

}  // namespace
}  // namespace ordane::ops
