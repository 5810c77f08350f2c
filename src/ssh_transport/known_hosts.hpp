// Host-key trust: is the server's key listed in the user's known_hosts file?
//
// Ordane never asks and never writes the file. The file is read twice: once for "@revoked"
// entries, which refuse their key whatever host presents it, and once to find the entries
// listed for the host, which trust the key, report it as changed, or leave the host unknown.
// Nothing is cached: every connection reads the file again.
#pragma once

#include <libssh/libssh.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ordane::ssh_transport {

struct KeyDeleter {
  void operator()(ssh_key key) const noexcept { ssh_key_free(key); }
};
using Key = std::unique_ptr<ssh_key_struct, KeyDeleter>;

// A public key from the base64 blob of an authorized_keys or known_hosts line. The key type is
// the one the blob names; the type field beside it in the file is not consulted.
Result<Key> parse_public_key(std::string_view base64_blob);

// The name known_hosts lists a server under: the host on port 22, else "[host]:port".
std::string known_hosts_name(std::string_view host, std::uint16_t port);

// Trusted, or a refusal whose message says why. Reads `known_hosts` whole.
Status check_host_key(std::string_view host, std::uint16_t port, ssh_key server_key,
                      const std::filesystem::path& known_hosts);

// The same decision on the file's contents.
Status check_host_key_text(std::string_view host, std::uint16_t port, ssh_key server_key,
                           std::string_view known_hosts);

}  // namespace ordane::ssh_transport
