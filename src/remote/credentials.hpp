// The libgit2 credential callback installed by fetch and push.
//
// Every transport a fetch or push may use gets this one callback. Ordane's own transports never
// ask libgit2 for credentials (the HTTP transport runs the credential helpers itself, the SSH
// transport talks to the agent), so it only answers transports that do. Each of its four kinds of answer is given at most once per remote
// operation, which the flags of CredentialState record; when none applies any more it fails
// with "authentication failed: configure a Git credential helper or SSH agent".
#pragma once

#include <git2.h>

#include "core/git.hpp"
#include "http_transport/limits.hpp"

namespace ordane::remote {

struct CredentialState {
  // The configuration of the repository the remote operation works on.
  git::Config config;
  bool tried_userpass = false;
  bool tried_ssh_key = false;
  bool tried_username = false;
  bool tried_default = false;
  // The helper budget and output cap for the user-name-and-password lookup.
  http_transport::Limits limits{};
};

// A git_credential_acquire_cb; `payload` is the operation's CredentialState*.
int credentials_callback(git_credential** out, const char* url, const char* username_from_url,
                         unsigned int allowed_types, void* payload);

}  // namespace ordane::remote
