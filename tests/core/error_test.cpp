/*
 * Tests the error type: how context links join into a chain, how libgit2 error classes and codes
 * render as suffixes, and how complete the name tables are. It also checks real libgit2 failures
 * (a missing repository, a missing reference, a locked index and a rejected push) and what text
 * and code each one keeps.
 */
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/git.hpp"
#include "support/fixture.hpp"

namespace ordane {
namespace {

using test::GitRepo;

TEST(Error, ChainJoinsOutermostFirst) {
  // with_context wraps the error, so the added text becomes the outermost link and the original
  // message becomes the innermost.
  Error e = Error("connection refused").with_context("git fetch origin");
  EXPECT_EQ(e.outermost(), "git fetch origin");
  EXPECT_EQ(e.innermost(), "connection refused");
  EXPECT_EQ(e.chain(), "git fetch origin: connection refused");
  EXPECT_EQ(Error("alone").chain(), "alone");
}

// A class suffix appears only when the class is not GIT_ERROR_NONE, and a code suffix only when
// the code is not plain GIT_ERROR. When both appear, the class comes first.
TEST(Error, RendersClassAndCodeSuffixes) {
  struct Row {
    int klass, code;
    const char* expected;
  } rows[] = {
      {GIT_ERROR_NET, GIT_ERROR, "boom; class=Net (12)"},
      {GIT_ERROR_NONE, GIT_ENONFASTFORWARD, "boom; code=NotFastForward (-11)"},
      {GIT_ERROR_NONE, GIT_ERROR, "boom"},
      {GIT_ERROR_SSL, GIT_ECERTIFICATE, "boom; class=Ssl (16); code=Certificate (-17)"},
      {GIT_ERROR_REPOSITORY, GIT_ENOTFOUND, "boom; class=Repository (6); code=NotFound (-3)"},
      {GIT_ERROR_CONFIG, GIT_EAUTH, "boom; class=Config (7); code=Auth (-16)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(render_git_error("boom", row.klass, row.code), row.expected);
  }
}

TEST(Error, NameTablesCoverEveryClassAndCode) {
  // The loop relies on the class values running without gaps from GIT_ERROR_NONE to
  // GIT_ERROR_INTERNAL.
  for (int klass = GIT_ERROR_NONE; klass <= GIT_ERROR_INTERNAL; ++klass) {
    EXPECT_NE(git_error_class_name(klass), "Unknown") << klass;
  }
  const int codes[] = {GIT_OK, GIT_ERROR, GIT_ENOTFOUND, GIT_EEXISTS, GIT_EAMBIGUOUS, GIT_EBUFS,
                       GIT_EUSER, GIT_EBAREREPO, GIT_EUNBORNBRANCH, GIT_EUNMERGED,
                       GIT_ENONFASTFORWARD, GIT_EINVALIDSPEC, GIT_ECONFLICT, GIT_ELOCKED,
                       GIT_EMODIFIED, GIT_EAUTH, GIT_ECERTIFICATE, GIT_EAPPLIED, GIT_EPEEL,
                       GIT_EEOF, GIT_EINVALID, GIT_EUNCOMMITTED, GIT_EDIRECTORY,
                       GIT_EMERGECONFLICT, GIT_PASSTHROUGH, GIT_ITEROVER, GIT_RETRY,
                       GIT_EMISMATCH, GIT_EINDEXDIRTY, GIT_EAPPLYFAIL, GIT_EOWNER};
  for (int code : codes) EXPECT_NE(git_error_code_name(code), "Unknown") << code;
  // GIT_ERROR has a name of its own, even though rendering leaves it out.
  EXPECT_EQ(git_error_code_name(GIT_ERROR), "GenericError");
  EXPECT_EQ(git_error_class_name(999), "Unknown");
}

// Real libgit2 failures and the texts they render as.
TEST(Error, CapturesLibgit2FailuresWithClassAndCode) {
  git::ensure_initialized();
  test::TempDir empty;

  // The temporary directory holds no repository, so opening it fails. The context text becomes the
  // outermost link, and the suffixed libgit2 message is the innermost.
  auto missing = git::open_repository(empty.path().string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "no git repository at or above " + empty.path().string());
  EXPECT_EQ(missing.error().git_code(), GIT_ENOTFOUND);
  EXPECT_NE(missing.error().innermost().find("; class=Repository (6); code=NotFound (-3)"),
            std::string::npos)
      << missing.error().innermost();

  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  auto opened = git::open_repository(repo.path().string());
  ASSERT_TRUE(opened);

  git_reference* ref = nullptr;
  const int not_found = git_reference_lookup(&ref, opened->get(), "refs/heads/nope");
  // No context is added here, so the rendered libgit2 message is itself the outermost link.
  Error e = Error::from_git(not_found);
  EXPECT_EQ(e.git_code(), GIT_ENOTFOUND);
  EXPECT_EQ(e.git_class(), GIT_ERROR_REFERENCE);
  EXPECT_EQ(e.outermost(),
            "reference 'refs/heads/nope' not found; class=Reference (4); code=NotFound (-3)");

  // A locked index: another writer holds index.lock.
  test::write_file(repo / ".git/index.lock", "");
  git_index* raw_index = nullptr;
  ASSERT_EQ(git_repository_index(&raw_index, opened->get()), 0);
  git::Index index(raw_index);
  // Adding the file only changes the index in memory, so it succeeds despite the lock file. The
  // failure only shows up at the write below.
  ASSERT_EQ(git_index_add_bypath(index.get(), "a.txt"), 0);
  // git_check turns the nonzero return into an error with "write index" as context, and it keeps
  // the GIT_ELOCKED code.
  Status locked = git_check(git_index_write(index.get()), "write index");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().outermost(), "write index");
  EXPECT_EQ(locked.error().git_code(), GIT_ELOCKED);
  EXPECT_NE(locked.error().innermost().find("; code=Locked (-14)"), std::string::npos)
      << locked.error().innermost();
}

TEST(Error, NonFastForwardPushKeepsItsCode) {
  git::ensure_initialized();
  GitRepo remote(GitRepo::Kind::Bare);
  GitRepo local;
  local.write("a.txt", "one\n");
  local.commit_all("first");
  local.git({"remote", "add", "origin", remote.path().string()});
  // This first push creates main on the bare remote, holding the first commit.
  local.git({"push", "-q", "origin", "main"});
  // The remote moves on; the local branch is rewritten, so pushing it is not a fast-forward.
  local.write("a.txt", "two\n");
  local.commit_all("second");
  local.git({"push", "-q", "origin", "main"});
  // After the reset, the local main lacks the second commit, which the remote already has. The
  // commit below then forks from it.
  local.git({"reset", "-q", "--hard", "HEAD~1"});
  local.write("b.txt", "diverged\n");
  local.commit_all("diverged");

  auto opened = git::open_repository(local.path().string());
  ASSERT_TRUE(opened);
  git_remote* raw = nullptr;
  ASSERT_EQ(git_remote_lookup(&raw, opened->get(), "origin"), 0);
  git::Remote origin(raw);
  // A mutable array is used because git_strarray stores non-const char pointers.
  char refspec[] = "refs/heads/main:refs/heads/main";
  char* specs[] = {refspec};
  const git_strarray refspecs{specs, 1};
  // With no context given, the outermost link is the libgit2 message itself. The null options
  // pointer selects the default push options.
  Status pushed = git_check(git_remote_push(origin.get(), &refspecs, nullptr));
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().git_code(), GIT_ENONFASTFORWARD);
  EXPECT_EQ(pushed.error().outermost(),
            "cannot push non-fastforwardable reference; class=Reference (4); "
            "code=NotFastForward (-11)");
}

}  // namespace
}  // namespace ordane
