// Fetch and push through libgit2 with Ordane's transports registered, for the HTTP tests.
#pragma once

#include <filesystem>
#include <string>

#include "http_transport/limits.hpp"

namespace ordane::http_transport::test_support {

// The limits every HTTP transport made by the registered factory uses; tests shorten them and
// put them back with LimitsOverride.
Limits& registered_limits();

class LimitsOverride {
 public:
  explicit LimitsOverride(const Limits& limits) : saved_(registered_limits()) {
    registered_limits() = limits;
  }
  ~LimitsOverride() { registered_limits() = saved_; }

 private:
  Limits saved_;
};

// What libgit2 reported for a failed call (code 0 for success).
struct GitOutcome {
  int code = 0;
  int klass = 0;
  std::string message;
  bool ok() const { return code == 0; }
};

// Registers the transports (once per process) and fetches `remote` (a configured remote name)
// of the repository at `repo` inside the repository context.
GitOutcome fetch(const std::filesystem::path& repo, const std::string& remote = "origin");
// Pushes `refspec` to `remote` the same way.
GitOutcome push(const std::filesystem::path& repo, const std::string& refspec,
                const std::string& remote = "origin");
// Fetches without any repository context on the thread.
GitOutcome fetch_without_context(const std::filesystem::path& repo, const std::string& remote);

}  // namespace ordane::http_transport::test_support
