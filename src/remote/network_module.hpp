// The network as a module loaded on demand: fetch, pull and push with Ordane's transports (and
// so libcurl, libssh and OpenSSL's TLS) are needed only when a remote operation runs. Programs
// that should start fast (the command-line modes) link network_loader.cpp, which loads the
// module at the first remote operation; the window's program links the network directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "remote/operations.hpp"

namespace ordane::remote {

// The file name of the module and of its one entry point.
inline constexpr std::string_view kNetworkModule = "ordane-network.so";
inline constexpr const char* kNetworkEntry = "ordane_network_entry";

// What the module offers: the two calls the remote worker makes.
struct NetworkEntry {
  Status (*run_remote_operation)(RemoteKind kind, const std::string& path, const std::optional<std::string>& remote);
  Status (*ensure_transports_registered)();
};

// The entry point's type: it takes the loading program's exit state (exit_guard.hpp).
using NetworkEntryFunction = const NetworkEntry* (*)(void* exit_state);

}  // namespace ordane::remote
