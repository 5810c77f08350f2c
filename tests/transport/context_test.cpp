/*
 * Tests the per-thread repository context that `with_repository_context` sets around a call and
 * that `repository_config_snapshot` reads. The value is restored when the call returns, when calls
 * are nested and when the call throws. A snapshot does not see changes made after it was taken,
 * and other threads never see the context. `config_with` writes a marker key with the CLI and then
 * opens it through libgit2; `marker_in_context` reads that key back, or returns the error text in
 * angle brackets.
 */
#include "transport/context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/fixture.hpp"

namespace ordane::transport {
namespace {

// A repository configuration with one marker value, read back through the context.
git::Config config_with(const test::GitRepo& repo, const std::string& value) {
  // The CLI writes the key before libgit2 opens the repository, so the configuration read below
  // already holds it.
  repo.git({"config", "ordane.marker", value});
  git::ensure_initialized();
  auto repository = git::open_repository(repo.path().string());
  EXPECT_TRUE(repository) << repository.error().chain();
  git_config* config = nullptr;
  EXPECT_EQ(git_repository_config(&config, repository->get()), 0);
  return git::Config(config);
}

std::string marker_in_context() {
  auto snapshot = repository_config_snapshot();
  // Angle brackets keep an error apart from a marker value; the tests compare the exact text
  // "network operation has no repository context".
  if (!snapshot) return "<" + snapshot.error().chain() + ">";
  git::Buf value;
  return git_config_get_string_buf(&value, snapshot->get(), "ordane.marker") == 0
             ? std::string(value.view())
             : "<unset>";
}

TEST(RepositoryContext, IsEmptyOutsideACall) {
  EXPECT_EQ(marker_in_context(), "<network operation has no repository context>");
}

TEST(RepositoryContext, NestedCallsRestoreTheOuterConfiguration) {
  test::GitRepo outer_repo, inner_repo;
  std::vector<std::string> seen;
  // The callable's return value, 7, comes back as the result of the outer call.
  const int result = with_repository_context(config_with(outer_repo, "outer"), [&] {
    seen.push_back(marker_in_context());
    with_repository_context(config_with(inner_repo, "inner"),
                            [&] { seen.push_back(marker_in_context()); });
    seen.push_back(marker_in_context());
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner", "outer"}));
  EXPECT_EQ(marker_in_context(), "<network operation has no repository context>");
}

TEST(RepositoryContext, RestoredWhenTheCallThrows) {
  test::GitRepo repo;
  EXPECT_THROW(
      with_repository_context(config_with(repo, "x"), [] { throw std::runtime_error("boom"); }),
      std::runtime_error);
  EXPECT_EQ(marker_in_context(), "<network operation has no repository context>");
}

TEST(RepositoryContext, SnapshotIgnoresLaterChanges) {
  test::GitRepo repo;
  with_repository_context(config_with(repo, "before"), [&] {
    auto snapshot = repository_config_snapshot();
    ASSERT_TRUE(snapshot);
    // The CLI changes the file after the snapshot is taken, yet the snapshot still reads "before".
    repo.git({"config", "ordane.marker", "after"});
    git::Buf value;
    ASSERT_EQ(git_config_get_string_buf(&value, snapshot->get(), "ordane.marker"), 0);
    EXPECT_EQ(value.view(), "before");
  });
}

TEST(RepositoryContext, IsPrivateToItsThread) {
  test::GitRepo repo;
  std::string other_thread_saw;
  with_repository_context(config_with(repo, "mine"), [&] {
    // A thread started inside the call finds no context, even though its parent thread holds one
    // at that moment.
    std::thread other([&] { other_thread_saw = marker_in_context(); });
    other.join();
    EXPECT_EQ(marker_in_context(), "mine");
  });
  EXPECT_EQ(other_thread_saw, "<network operation has no repository context>");
}

}  // namespace
}  // namespace ordane::transport
