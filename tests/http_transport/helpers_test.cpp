// Credential helpers run for real: shell helpers through sh, git credential-store, and the
// fallback to direct execution on a system without sh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_transport/helper.hpp"
#include "support/fixture.hpp"
#include "without_shell.hpp"

namespace ordane::http_transport {
namespace {

using std::chrono::milliseconds;
using test::TempDir;
namespace fs = std::filesystem;

Limits quick_limits() {
  Limits limits;
  limits.credential_budget = milliseconds(3000);
  return limits;
}

Result<Credentials> ask(const std::vector<std::string>& helpers, HelperQuery query,
                         const Limits& limits = quick_limits()) {
  return query_helpers(helpers, std::move(query),
                       std::chrono::steady_clock::now() + limits.credential_budget, limits);
}

// A shell helper running `body`; the " get" Git appends becomes the function's argument.
std::string shell_helper(const std::string& body) { return "!f() { " + body + "; }; f"; }

HelperQuery example_query() { return HelperQuery{"https", "example.com", std::nullopt, std::nullopt}; }

TEST(QueryHelpers, SkipsFailingHelperAndKeepsFirstUserName) {
  const auto found = ask({shell_helper("exit 1"), shell_helper("echo username=first"),
                          shell_helper("echo username=second; echo password=pw")},
                         example_query());
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->username, "first");
  EXPECT_EQ(found->password, "pw");
}

TEST(QueryHelpers, ShellFunctionGivesPasswordForKnownUserAndSeesTheQuery) {
  TempDir dir;
  const auto input_file = dir / "input";
  HelperQuery query{"https", "example.com", "group/repo.git", "alice"};
  const auto found = ask({"!f() { cat > '" + input_file.string() + "'; echo password=pw; }; f"},
                         query);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->username, "alice");
  EXPECT_EQ(found->password, "pw");
  EXPECT_EQ(test::read_file(input_file),
            "protocol=https\nhost=example.com\npath=group/repo.git\nusername=alice\n\n");
  // The helper's "get" argument arrives too.
  const auto args = ask({"!f() { echo username=$1; echo password=x; }; f"}, example_query());
  EXPECT_EQ(args.value().username, "get");
}

TEST(QueryHelpers, FailsWithoutBothValues) {
  for (const std::vector<std::string>& helpers :
       {std::vector<std::string>{}, {shell_helper("echo username=only")}, {"!exit 3"}}) {
    const auto found = ask(helpers, example_query());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(), "authentication failed: configure a Git credential helper");
  }
}

TEST(QueryHelpers, BoundsTimeOutputAndText) {
  Limits limits = quick_limits();
  limits.credential_budget = milliseconds(300);
  limits.helper_output_cap = 1000;
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {shell_helper("sleep 5"), "Git credential helper failed or timed out"},
      {shell_helper("head -c 1001 /dev/zero"), "Git credential helper failed or timed out"},
      {shell_helper("printf 'username=\\377\\n'"), "Git credential helper returned invalid text"},
      {"store 'unbalanced", "invalid quoting in Git credential helper"},
  };
  for (const auto& [helper, message] : cases) {
    SCOPED_TRACE(helper);
    const auto found = ask({helper}, example_query(), limits);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(), message);
  }
  // Exactly the cap is accepted.
  const auto capped = ask({shell_helper("printf 'username=u\\npassword=p\\n'; head -c 978 /dev/zero")},
                          example_query(), limits);
  EXPECT_TRUE(capped) << capped.error().message();

  // A deadline already past runs no helper at all.
  TempDir dir;
  const auto marker = dir / "ran";
  const auto late = query_helpers(std::vector<std::string>{"!touch '" + marker.string() + "'"},
                                  example_query(), std::chrono::steady_clock::now(), limits);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "Git credential helper timed out");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(WithoutShell, RunsNamedHelperDirectlyUnlessItNeedsExpansion) {
  test_support::PathWithoutShell no_shell;
  TempDir dir;
  const auto store = dir / "creds";
  test::write_file(store, "https://bob:pw%21@example.com\n");
  const auto found = ask({"store --file " + store.string()}, example_query());
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(found->username, "bob");
  EXPECT_EQ(found->password, "pw!");

  const auto tilde = ask({"store --file ~/creds"}, example_query());
  ASSERT_FALSE(tilde);
  EXPECT_EQ(tilde.error().message(), "configured Git credential helper requires an installed shell for expansion");

  const auto shell = ask({shell_helper("echo password=x")}, example_query());
  ASSERT_FALSE(shell);
  EXPECT_EQ(shell.error().message(), "Git credential helper failed or timed out");
}

}  // namespace
}  // namespace ordane::http_transport
