// Where an SSH remote points: host, port, user and repository path, parsed from the remote's
// URL ("ssh://", "git+ssh://", "ssh+git://") or scp-like form ("[user@]host:path"), and the
// command line that runs the Git service there.
#pragma once

#include <git2/sys/transport.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/environment.hpp"
#include "core/error.hpp"

namespace ordane::ssh_transport {

struct SshTarget {
  std::string host;  // IPv6 literals without brackets
  std::uint16_t port = 22;
  std::string user;
  std::string path;

  friend bool operator==(const SshTarget&, const SshTarget&) = default;
};

// Parses `remote` and fills in the user name when the remote names none: the configured
// `credential.username` if non-empty, else USER if set (even empty), else USERNAME if set.
// Failures carry the bare message; the caller adds the "SSH: " prefix.
Result<SshTarget> parse_target(std::string_view remote,
                               const std::optional<std::string>& configured_user,
                               const EnvironmentLookup& environment = process_environment);

// "git-upload-pack" or "git-receive-pack", a space, and the path in single quotes with every
// quote inside written as '\'' — the remote shell sees the path as exactly one word.
std::string remote_command(git_smart_service_t service, std::string_view path);

}  // namespace ordane::ssh_transport
