// The known_hosts reader on arbitrary file contents, asked about one host on a non-default
// port with a fixed ed25519 server key: both readings, hashed names and key parsing.
#include <cstdint>
#include <string_view>
#include <utility>

#include "ssh_transport/known_hosts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ordane::ssh_transport::Key kServerKey = [] {
    auto key = ordane::ssh_transport::parse_public_key(
        "AAAAC3NzaC1lZDI1NTE5AAAAIPSOUtghTl+794W0ybxrplEWqgd1DsZ4Vyr1suVgDj4D");
    return key ? std::move(*key) : nullptr;
  }();
  if (!kServerKey) __builtin_trap();
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  // Any verdict is fine here (a text this arbitrary trusts nothing); the reading must only
  // end without touching memory it does not own.
  (void)ordane::ssh_transport::check_host_key_text("git.example", 2222, kServerKey.get(), contents);
  (void)ordane::ssh_transport::check_host_key_text("git.example", 22, kServerKey.get(), contents);
  return 0;
}
