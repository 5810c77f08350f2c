// libgit2's transport registry is process-wide and our registration happens once per process,
// so every case here runs in a fresh child process (a death test in the re-executing style)
// and reports what it found through its exit status and standard error.
#include "transport/registration.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/git.hpp"
#include "ssh_transport/ssh_transport.hpp"

namespace ordane::transport {
namespace {

std::string last_factory;

int test_http_factory(git_transport**, git_remote*, void*) {
  last_factory = "http";
  git_error_set_str(GIT_ERROR_NET, "test http factory");
  return GIT_ERROR;
}

int unused_factory(git_transport**, git_remote*, void*) {
  last_factory = "unused";
  return GIT_ERROR;
}

// The real SSH factory: outside a remote operation it fails for want of a repository context,
// which tells which factory libgit2 picked.
const TransportFactories kTestFactories{test_http_factory, ssh_transport::ssh_transport_factory};
const TransportFactories kOtherFactories{unused_factory, unused_factory};

// Collects failed checks; the child exits 0 only when there are none.
struct Checks {
  std::vector<std::string> problems;
  void expect(bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  }
  [[noreturn]] void finish() {
    for (const auto& p : problems) std::fprintf(stderr, "check failed: %s\n", p.c_str());
    std::fflush(stderr);
    std::_Exit(problems.empty() ? 0 : 1);
  }
};

std::string factory_for(const char* url) {
  last_factory.clear();
  git_transport* transport = nullptr;
  git_error_clear();
  git_transport_new(&transport, nullptr, url);
  const git_error* error = git_error_last();
  if (last_factory.empty() && error != nullptr &&
      std::string(error->message) == "network operation has no repository context") {
    return "ssh";
  }
  return last_factory;
}

std::string text_of(const Status& status) { return status ? "ok" : status.error().chain(); }

void registers_every_scheme_once() {
  Checks checks;
  git::ensure_initialized();
  // Concurrent first callers all wait for the one registration and see its result.
  std::vector<std::thread> callers;
  std::vector<std::string> results(4);
  for (std::size_t i = 0; i < results.size(); ++i) {
    callers.emplace_back(
        [&, i] { results[i] = text_of(ensure_transports_registered(kTestFactories)); });
  }
  for (auto& t : callers) t.join();
  for (const auto& r : results) checks.expect(r == "ok", "first call: " + r);
  checks.expect(text_of(ensure_transports_registered(kOtherFactories)) == "ok",
                "a later call registers nothing again and succeeds");

  const std::vector<std::pair<const char*, const char*>> routes{
      {"http://example.invalid/r", "http"},   {"HTTPS://example.invalid/r", "http"},
      {"ssh://example.invalid/r", "ssh"},     {"git+ssh://example.invalid/r", "ssh"},
      {"SSH+GIT://example.invalid/r", "ssh"}, {"example.invalid:r.git", "ssh"},
      {"git@example.invalid:r.git", "ssh"},
  };
  for (const auto& [url, expected] : routes) {
    const std::string got = factory_for(url);
    checks.expect(got == expected, std::string(url) + " went to '" + got + "'");
  }
  for (const char* scheme : {"http", "https", "ssh", "git+ssh", "ssh+git"}) {
    checks.expect(git_transport_unregister(scheme) == 0, std::string(scheme) + " was registered");
  }
  checks.finish();
}

void keeps_the_first_failure() {
  Checks checks;
  git::ensure_initialized();
  // Someone else holds "https://": our second registration fails and "ssh" is never tried.
  if (git_transport_register("https", unused_factory, nullptr) != 0) std::_Exit(2);
  const std::string expected = "a transport for https:// is already registered";
  checks.expect(text_of(ensure_transports_registered(kTestFactories)) == expected,
                "first call: " + text_of(ensure_transports_registered(kTestFactories)));
  checks.expect(text_of(ensure_transports_registered(kOtherFactories)) == expected,
                "later calls report the same text");
  const Status again = ensure_transports_registered(kTestFactories);
  checks.expect(!again && again.error().git_class() == GIT_ERROR_NONE &&
                    again.error().git_code() == GIT_ERROR,
                "the stored failure has no class and the generic code");
  checks.expect(git_transport_unregister("ssh") == GIT_ENOTFOUND, "ssh:// was registered");
  checks.expect(git_transport_unregister("git+ssh") == GIT_ENOTFOUND, "git+ssh:// was registered");
  checks.expect(git_transport_unregister("http") == 0,
                "http:// registered before the failure stays registered");
  checks.finish();
}

class Registration : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Registration, RegistersEverySchemeOnceInOrder) {
  EXPECT_EXIT(registers_every_scheme_once(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Registration, FirstFailureStopsTheSequenceAndIsKept) {
  EXPECT_EXIT(keeps_the_first_failure(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ordane::transport
