// Every text the SSH transport shows, in one place. Connection failures reach the user behind
// the prefix "SSH: "; stream errors and "SSH session is already open" do not carry it.
#pragma once

#include <string_view>

namespace ordane::ssh_transport::texts {

// parse_target's failures lack this prefix; its caller adds it.
inline constexpr std::string_view kPrefix = "SSH: ";

// The factory.
inline constexpr std::string_view kCustomSshCommand =
    "custom SSH commands are unsupported by the built-in SSH transport";

// Remote parsing and validation.
inline constexpr std::string_view kInvalidUrl = "invalid SSH URL";
// Covers a wrong scheme as well as a password, query or fragment in the URL.
inline constexpr std::string_view kUnsupportedComponents = "unsupported SSH URL components";
inline constexpr std::string_view kNoHost = "SSH URL has no host";
// Used for a '%' followed by fewer than two characters or by a non-hex digit.
inline constexpr std::string_view kInvalidPercentEscape = "invalid percent escape in SSH URL";
// Used for the raw remote and again for the decoded user name and path.
inline constexpr std::string_view kNotUtf8 = "SSH URL is not UTF-8";
// The scp-like form has no ':' at all, or has a '[' without a following "]:".
inline constexpr std::string_view kNoSeparator = "SSH remote must have host:path or ssh:// form";
// Used when neither the remote, the configured name, USER nor USERNAME gives a user.
inline constexpr std::string_view kNeedsUsername = "SSH remote needs a username";
// Also the result when USER is set but empty, since the empty user fails the final check.
inline constexpr std::string_view kInvalidTarget = "invalid SSH host, username, or repository path";

// Connection and authentication.
inline constexpr std::string_view kNoHome = "no home directory for SSH host trust";
inline constexpr std::string_view kConnectTimedOut = "SSH connection or authentication timed out";
inline constexpr std::string_view kNoAgent = "cannot connect to SSH agent";
inline constexpr std::string_view kNoAcceptedIdentity =
    "SSH agent has no accepted public-key identity";
inline constexpr std::string_view kCannotCreateSession = "cannot create an SSH session";
inline constexpr std::string_view kAlreadyOpen = "SSH session is already open";
// Separate from kLockPoisoned, so the two lock failures can be told apart.
inline constexpr std::string_view kSlotLockPoisoned = "SSH session slot lock poisoned";

// The stream.
inline constexpr std::string_view kLockPoisoned = "SSH session lock poisoned";
inline constexpr std::string_view kReadTimedOut = "SSH read timed out";
inline constexpr std::string_view kWriteTimedOut = "SSH write timed out";
inline constexpr std::string_view kSessionClosed = "SSH session is closed";
inline constexpr std::string_view kChannelClosed = "SSH channel was closed by the server";
// Ends in a space, like kKeyChanged and kUnsupportedKeyType, so text can follow directly.
inline constexpr std::string_view kExitStatus = "remote Git command exited with status ";
inline constexpr std::string_view kCommandRejected =
    "remote rejected or terminated the Git command";

// Disconnection.
inline constexpr std::string_view kDisconnectDescription = "Git operation finished";

// Host-key trust.
inline constexpr std::string_view kCannotReadKnownHosts =
    "cannot read ~/.ssh/known_hosts; trust the server explicitly first";
inline constexpr std::string_view kMalformedRevoked = "malformed revoked SSH host key";
inline constexpr std::string_view kRevoked = "SSH host key is explicitly revoked";
inline constexpr std::string_view kUnknownHost =
    "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";
// Unlike the other texts, this one starts with a capital letter.
inline constexpr std::string_view kKeyChanged = "The server key changed at line ";

// The public-key blob parser.
inline constexpr std::string_view kInvalidKeyBase64 = "invalid base64 in SSH public key";
inline constexpr std::string_view kTruncatedKey = "truncated SSH public key";
inline constexpr std::string_view kUnsupportedKeyType = "unsupported SSH public key type ";
inline constexpr std::string_view kInvalidKey = "invalid SSH public key";

}  // namespace ordane::ssh_transport::texts
