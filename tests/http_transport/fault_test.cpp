// The HTTP transport against servers that misbehave on purpose (the python fault server), and
// the subtransport's own bounds driven directly, the way libgit2 drives them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <thread>

#include "http_transport/transport.hpp"
#include "peers/http_fault_server.hpp"
#include "remote_support.hpp"
#include "support/fixture.hpp"

namespace ordane::http_transport {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::GitRepo;
using test::TempDir;
using test::http::HttpFaultServer;
using namespace test_support;

// A server repository "r.git" with one commit, and a local repository whose origin points at it.
struct FaultSetup {
  explicit FaultSetup(const std::vector<std::string>& server_arguments) : server(server_arguments) {
    const auto bare = server.create_repository("r.git");
    GitRepo source;
    source.write("a.txt", "a\n");
    head = source.commit_all("first");
    source.git({"push", "-q", bare.string(), "main"});
    local.git({"remote", "add", "origin", server.url("r.git")});
  }

  // Makes the local repository's helper record each run in `runs` and answer `answer`.
  void helper(const std::string& answer) {
    local.git({"config", "credential.helper",
               fmt::format("!f() {{ echo run >> '{}'; {}; }}; f", runs.string(), answer)});
  }
  std::string helper_runs() const { return fs::exists(runs) ? test::read_file(runs) : ""; }

  HttpFaultServer server;
  GitRepo local;
  TempDir scratch;
  fs::path runs = scratch / "runs";
  std::string head;
};

TEST(FaultServer, RedirectIsAStatusFailure) {
  FaultSetup setup({"--redirect", "http://127.0.0.1:1/elsewhere"});
  const auto fetched = fetch(setup.local.path());
  EXPECT_EQ(fetched.message, std::string("Git HTTP server returned status 302"));
  EXPECT_EQ(fetched.klass, GIT_ERROR_NET);
  EXPECT_EQ(setup.server.requests().size(), 1u);
}

TEST(FaultServer, UserNameOfTheUrlIsNotSentAsCredentials) {
  FaultSetup setup({});
  const std::string url = setup.server.url("r.git");
  setup.local.git({"remote", "set-url", "origin", "http://alice@" + url.substr(7)});
  const auto fetched = fetch(setup.local.path());
  ASSERT_TRUE(fetched.ok()) << fetched.message;
  const auto requests = setup.server.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) EXPECT_FALSE(request["headers"].contains("authorization"));
}

TEST(FaultServer, ComparesMediaTypeBeforeParametersExactly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"{}; charset=utf-8", true},
      {"{} ; charset=utf-8", false},
      {"text/plain", false},
      {"{}x", false},
  };
  for (const auto& [content_type, accepted] : cases) {
    SCOPED_TRACE(content_type);
    FaultSetup setup({"--content-type", content_type});
    const auto fetched = fetch(setup.local.path());
    if (accepted) {
      ASSERT_TRUE(fetched.ok()) << fetched.message;
      EXPECT_EQ(test::git(setup.local.path(), {"rev-parse", "origin/main"}).substr(0, 40),
                setup.head);
    } else {
      EXPECT_EQ(fetched.message, "Git server did not return the expected smart HTTP content type");
    }
  }
}

TEST(FaultServer, DigestOnlyChallengeRunsNoHelper) {
  FaultSetup setup({"--challenge", "Digest realm=\"git\", nonce=\"abc\", qop=\"auth\""});
  setup.helper("echo username=alice; echo password=pw");
  const auto fetched = fetch(setup.local.path());
  EXPECT_EQ(fetched.message, "Git server did not offer supported HTTP Basic authentication");
  EXPECT_EQ(setup.helper_runs(), "");
}

TEST(FaultServer, BasicAfterQuotedCommaIsOffered) {
  FaultSetup setup({"--challenge", "Digest realm=\"a, b\", nonce=\"n\", Basic realm=\"x\"", "--auth",
               "alice:pw"});
  setup.helper("echo username=alice; echo password=pw");
  const auto fetched = fetch(setup.local.path());
  ASSERT_TRUE(fetched.ok()) << fetched.message;
  EXPECT_EQ(setup.helper_runs(), "run\n");
  const auto requests = setup.server.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i]["headers"]["authorization"], "Basic YWxpY2U6cHc=");
  }
}

TEST(FaultServer, SecondRejectionEndsTheSession) {
  FaultSetup setup({"--challenge", "Basic realm=\"x\""});
  setup.helper("echo username=alice; echo password=wrong");
  const auto fetched = fetch(setup.local.path());
  EXPECT_EQ(fetched.message, "authentication failed: Git server rejected the supplied credentials");
  EXPECT_EQ(fetched.code, GIT_EAUTH);
  EXPECT_EQ(setup.helper_runs(), "run\n");
  EXPECT_EQ(setup.server.requests().size(), 2u);
}

TEST(FaultServer, StalledResponseTimesOut) {
  FaultSetup setup({"--stall"});
  Limits limits;
  limits.request_timeout = milliseconds(500);
  LimitsOverride quick(limits);
  EXPECT_EQ(fetch(setup.local.path()).message, "Git HTTP request timed out");
}

TEST(FaultServer, EndlessBodyStopsAtTheResponseBound) {
  FaultSetup setup({"--endless"});
  Limits limits;
  limits.max_response_body = 1 << 20;
  LimitsOverride small(limits);
  EXPECT_EQ(fetch(setup.local.path()).message, "Git HTTP response exceeds 2 GiB");
}

// The subtransport driven directly, as libgit2 would drive it.
class DirectSubtransport : public ::testing::Test {
 protected:
  std::unique_ptr<HttpSubtransport> make(const Limits& limits) {
    auto built = client::builder().user_agent("git/norv").build();
    EXPECT_TRUE(built);
    CredentialScope scope;
    scope.url = url_;
    scope.protocol = "http";
    scope.host = "127.0.0.1";
    return std::make_unique<HttpSubtransport>(
        std::vector<CredentialScope>{scope},
        std::make_shared<const client::Client>(std::move(*built)), limits);
  }

  // The failure's text as Ordane shows it, and the same for a message of ours.
  static std::string error_of(const Result<std::unique_ptr<transport::Stream>>& r) {
    return r ? "" : r.error().chain();
  }
  static std::string net_text(std::string_view message) {
    return render_git_error(message, GIT_ERROR_NET, GIT_ERROR);
  }

  // Reads a stream to its end; the bytes, or the first error's text.
  static std::expected<std::string, std::string> drain(transport::Stream& stream) {
    std::string all;
    char buffer[4096];
    for (;;) {
      auto got = stream.read(buffer);
      if (!got) return std::unexpected(got.error().message);
      if (*got == 0) return all;
      all.append(buffer, *got);
    }
  }

  HttpFaultServer server_{{}};
  fs::path bare_ = server_.create_repository("r.git");
  std::string url_ = server_.url("r.git");
};

TEST_F(DirectSubtransport, ValidatesUrlsAndKeepsOneRemote) {
  auto sub = make(Limits{});
  EXPECT_EQ(error_of(sub->action("http://[::1", GIT_SERVICE_UPLOADPACK_LS)), net_text("invalid Git HTTP URL"));
  EXPECT_EQ(error_of(sub->action("ftp://127.0.0.1/r.git", GIT_SERVICE_UPLOADPACK_LS)),
            net_text("Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password"));
  EXPECT_EQ(error_of(sub->action(url_ + "/", GIT_SERVICE_UPLOADPACK_LS)),
            net_text("Git HTTP remote has no matching credential scope"));
  auto listing = sub->action(url_, GIT_SERVICE_UPLOADPACK_LS);
  ASSERT_TRUE(listing) << listing.error().chain();
  const char byte = 'x';
  EXPECT_EQ((*listing)->write({&byte, 1}).error().message, "Git HTTP request already sent");
  EXPECT_EQ(error_of(sub->action(url_ + "/", GIT_SERVICE_UPLOADPACK)),
            net_text("Git HTTP remote changed during an operation"));
  EXPECT_TRUE(sub->close());
}

TEST_F(DirectSubtransport, AcceptsExactlyTheBodyLimits) {
  // The advertisement of the empty repository has a fixed size; learn it first.
  auto sized = make(Limits{})->action(url_, GIT_SERVICE_UPLOADPACK_LS);
  ASSERT_TRUE(sized);
  const auto body = drain(**sized);
  ASSERT_TRUE(body) << body.error();

  Limits limits;
  limits.max_response_body = body->size();
  auto exact = make(limits)->action(url_, GIT_SERVICE_UPLOADPACK_LS);
  ASSERT_TRUE(exact);
  EXPECT_EQ(drain(**exact), *body);
  limits.max_response_body = body->size() - 1;
  auto over = make(limits)->action(url_, GIT_SERVICE_UPLOADPACK_LS);
  ASSERT_TRUE(over);
  EXPECT_EQ(drain(**over), std::unexpected(std::string("Git HTTP response exceeds 2 GiB")));

  limits = Limits{};
  limits.max_request_body = 1000;
  auto upload = make(limits)->action(url_, GIT_SERVICE_RECEIVEPACK);
  ASSERT_TRUE(upload);
  const std::string chunk(500, '0');
  EXPECT_TRUE((*upload)->write(chunk));
  EXPECT_TRUE((*upload)->write(chunk));
  EXPECT_EQ((*upload)->write(std::span(chunk).first(1)).error().message, "Git HTTP upload exceeds 256 MiB");
}

TEST_F(DirectSubtransport, SessionBudgetCoversEveryRequest) {
  Limits limits;
  limits.session_budget = milliseconds(300);
  auto sub = make(limits);
  auto listing = sub->action(url_, GIT_SERVICE_UPLOADPACK_LS);
  ASSERT_TRUE(listing) << listing.error().chain();
  std::this_thread::sleep_for(milliseconds(400));
  auto exchange = sub->action(url_, GIT_SERVICE_UPLOADPACK);
  ASSERT_TRUE(exchange);
  ASSERT_TRUE((*exchange)->write("0000"));
  char buffer[16];
  EXPECT_EQ((*exchange)->read(buffer).error().message, "Git HTTP operation timed out");
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace ordane::http_transport
