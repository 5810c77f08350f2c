// Credential scopes: what the credential helpers of one remote URL are, and what they are asked.
#pragma once

#include <git2.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "http_transport/failure.hpp"

namespace ordane::http_transport {

struct CredentialScope {
  // The remote URL text exactly as configured.
  std::string url;
  // Helper command texts, in the order they run.
  std::vector<std::string> helpers;
  std::optional<std::string> username;
  std::string protocol;
  // The host, with ":" and the port when the URL names a non-default port.
  std::string host;
  // The URL path without its leading "/" characters, only with credential.useHttpPath.
  std::optional<std::string> path;
};

// The values of `key` ("credential.helper", …) in configuration order, an empty value clearing
// those collected so far, appended to `helpers`. A missing key adds nothing; a value that is not
// UTF-8 fails with "Git credential helper is not valid text".
Result<void> collect_helpers(git_config* config, const std::string& key,
                              std::vector<std::string>& helpers);

// The scopes of the given remote URLs (fetch URL, then push URL), skipping URLs that are not
// http or https URLs.
Result<std::vector<CredentialScope>> credential_scopes(git_config* config,
                                                        std::span<const std::string> urls);

}  // namespace ordane::http_transport
