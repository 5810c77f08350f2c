// Ordane's SSH transport: Git over an SSH connection made in-process with libssh, host keys
// checked against ~/.ssh/known_hosts, authentication by the user's SSH agent only.
//
// libgit2 reaches it through ssh_transport_factory, registered for "ssh", "git+ssh" and
// "ssh+git" (and thereby for scp-like "host:path" remotes). The factory refuses custom SSH
// commands and reads the configured user name from the repository context; the subtransport
// parses the remote, connects, and runs git-upload-pack or git-receive-pack on the server.
// Every wait is bounded by the limits below.
#pragma once

#include <git2.h>
#include <git2/sys/transport.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "transport/smart.hpp"

namespace ordane::ssh_transport {

inline constexpr std::chrono::milliseconds kConnectTimeout{30'000};
inline constexpr std::chrono::milliseconds kReadTimeout{60'000};
inline constexpr std::chrono::milliseconds kWriteTimeout{60'000};
inline constexpr std::chrono::milliseconds kCloseTimeout{2'000};
inline constexpr std::chrono::seconds kInactivityTimeout{60};

struct SshLimits {
  // Connection, host-key check, agent authentication and starting the command, together.
  std::chrono::milliseconds connect = kConnectTimeout;
  // One read or one write on the stream.
  std::chrono::milliseconds read = kReadTimeout;
  std::chrono::milliseconds write = kWriteTimeout;
  // Sending end of data and disconnecting; its outcome is ignored.
  std::chrono::milliseconds close = kCloseTimeout;
  // The SSH library's own inactivity limit.
  std::chrono::seconds inactivity = kInactivityTimeout;
};

// The git_transport_cb for the SSH schemes. `payload` is null (the default limits) or points to
// an SshLimits that outlives the transport, which lets a caller pass shorter limits through
// git_remote_callbacks.transport.
int ssh_transport_factory(git_transport** out, git_remote* owner, void* payload);

// The subtransport the factory wraps: `configured_user` stands in for a remote without a user
// name (before USER and USERNAME).
std::unique_ptr<transport::Subtransport> make_ssh_subtransport(
    std::optional<std::string> configured_user, SshLimits limits = {});

}  // namespace ordane::ssh_transport
