// Every text the SSH transport shows, in one place. Connection failures reach the user behind
// the prefix "SSH: "; stream errors and "SSH session is already open" do not carry it.
#pragma once

#include <string_view>

namespace ordane::ssh_transport::messages {

// Ends in a space so that the message can follow it directly.
inline constexpr std::string_view prefix = "SSH: ";

// The factory.
inline constexpr std::string_view custom_ssh_command =
    "custom SSH commands are unsupported by the built-in SSH transport";

// Remote parsing and validation.
inline constexpr std::string_view invalid_url = "invalid SSH URL";
inline constexpr std::string_view unsupported_components = "unsupported SSH URL components";
inline constexpr std::string_view no_host = "SSH URL has no host";
inline constexpr std::string_view invalid_percent_escape = "invalid percent escape in SSH URL";
inline constexpr std::string_view not_utf8 = "SSH URL is not UTF-8";
inline constexpr std::string_view no_separator = "SSH remote must have host:path or ssh:// form";
inline constexpr std::string_view needs_username = "SSH remote needs a username";
inline constexpr std::string_view invalid_target = "invalid SSH host, username, or repository path";

// Connection and authentication.
inline constexpr std::string_view no_home = "no home directory for SSH host trust";
// Shared by every step of connecting, the agent conversation included, since all of them run
// against the one connection deadline.
inline constexpr std::string_view connect_timed_out = "SSH connection or authentication timed out";
// Given when SSH_AUTH_SOCK is unset, unusable or too long, and also when the agent refuses the
// connection.
inline constexpr std::string_view no_agent = "cannot connect to SSH agent";
// Given when authentication ends denied or only partial, after the agent's identities were offered
// to the server.
inline constexpr std::string_view no_accepted_identity =
    "SSH agent has no accepted public-key identity";
inline constexpr std::string_view cannot_create_session = "cannot create an SSH session";
// Carries no prefix; returned when the subtransport's slot already holds a session.
inline constexpr std::string_view already_open = "SSH session is already open";
// Belongs to the lock guarding the subtransport's slot, which is distinct from each session's own
// lock.
inline constexpr std::string_view slot_lock_poisoned = "SSH session slot lock poisoned";

// The stream.
inline constexpr std::string_view lock_poisoned = "SSH session lock poisoned";
// Reads and writes each get their own limit from SshLimits, counted from the start of that call.
inline constexpr std::string_view read_timed_out = "SSH read timed out";
inline constexpr std::string_view write_timed_out = "SSH write timed out";
// Returned as a broken pipe by a write after close() has run.
inline constexpr std::string_view session_closed = "SSH session is closed";
inline constexpr std::string_view channel_closed = "SSH channel was closed by the server";
// The decimal status is appended; a zero status is never reported, because it is a normal end.
inline constexpr std::string_view exit_status = "remote Git command exited with status ";
// Also used when the server denied the exec request or the command ended by a signal.
inline constexpr std::string_view command_rejected =
    "remote rejected or terminated the Git command";

// Disconnection.
inline constexpr std::string_view disconnect_description = "Git operation finished";

// Host-key trust.
inline constexpr std::string_view cannot_read_known_hosts =
    "cannot read ~/.ssh/known_hosts; trust the server explicitly first";
inline constexpr std::string_view malformed_revoked = "malformed revoked SSH host key";
inline constexpr std::string_view revoked = "SSH host key is explicitly revoked";
inline constexpr std::string_view unknown_host =
    "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";
inline constexpr std::string_view key_changed = "The server key changed at line ";

// The public-key blob parser.
inline constexpr std::string_view invalid_key_base64 = "invalid base64 in SSH public key";
inline constexpr std::string_view truncated_key = "truncated SSH public key";
inline constexpr std::string_view unsupported_key_type = "unsupported SSH public key type ";
inline constexpr std::string_view invalid_key = "invalid SSH public key";

}  // namespace ordane::ssh_transport::messages
