// A process whose transport registration failed: every fetch and push reports the stored text,
// whatever the remote's scheme (a local path here), and makes no network call. Registration is
// once per process, so this runs in a test binary of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "remote/operations.hpp"
#include "remote/remotes.hpp"
#include "remote/transports.hpp"
#include "transport/registration.hpp"

namespace ordane::remote {
namespace {

TEST(RegistrationFailure, EveryFetchAndPushFailsWithTheStoredText) {
  // The first registration of the process is the one that stays; one without an HTTP factory
  // fails at its first scheme, and libgit2's text is kept for the rest of the process.
  ASSERT_FALSE(transport::ensure_transports_registered({}));
  const Status stored = ensure_transports_registered();
  ASSERT_FALSE(stored);

  test::Remotes remotes;
  const std::string published = remotes.publish("a.txt", "one\ntheirs\n");
  remotes.work.git({"switch", "-q", "-c", "topic"});
  remotes.work.write("b.txt", "ours\n");
  remotes.work.commit_all("ours");

  const Result<std::string> fetched = fetch_remote(remotes.path(), std::nullopt);
  ASSERT_FALSE(fetched);
  const std::vector<std::string>& texts = fetched.error().texts();
  ASSERT_EQ(texts.size(), 2U);
  EXPECT_EQ(texts[0], "git fetch origin");
  EXPECT_EQ(texts[1], stored.error().outermost());

  // Later operations, of every kind, fail with the same stored text, before any transfer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(fetch_remote(remotes.path(), std::nullopt).error().texts(), texts);
    EXPECT_EQ(pull_remote(remotes.path(), std::nullopt).error().texts(), texts);
    const Status pushed = push_remote(remotes.path(), std::nullopt);
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().texts(),
              (std::vector<std::string>{"git push origin topic", texts[1]}));
  }
  EXPECT_EQ(test::Remotes::id_of(remotes.work, "refs/remotes/origin/main"),
            test::Remotes::id_of(remotes.work, "main"));
  EXPECT_NE(test::Remotes::id_of(remotes.work, "refs/remotes/origin/main"), published);
  EXPECT_EQ(test::Remotes::id_of(remotes.bare(), "refs/heads/topic"), "");
}

}  // namespace
}  // namespace ordane::remote
