// The remote worker's two calls into the network, answered by the network module, which is
// loaded at the first of them (network_module.hpp). Linked instead of operations.cpp and
// transports.cpp into programs that should not load the network libraries at start.
#include <dlfcn.h>

#include <array>
#include <string>

#include "framework/program_files.hpp"
#include "remote/exit_guard.hpp"
#include "remote/network_module.hpp"
#include "remote/transports.hpp"

#ifndef ORDANE_HELPER_DIR
#define ORDANE_HELPER_DIR "."
#endif

namespace ordane::remote {

namespace {

Result<const NetworkEntry*> load_network() {
  const std::array<std::string_view, 1> folders{ORDANE_HELPER_DIR};
  const auto file = norv_runtime::program_files::find(kNetworkModule, folders);
  if (!file) return fail("the network module " + std::string(kNetworkModule) + " is not installed with Ordane");
  // Loaded for good: its transports stay registered with libgit2 until the process ends.
  void* module = dlopen(file->c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) return fail(std::string("could not load the network module: ") + dlerror());
  auto entry = reinterpret_cast<NetworkEntryFunction>(dlsym(module, kNetworkEntry));
  if (entry == nullptr) return fail("the network module " + file->string() + " has no entry point");
  return entry(exit_state_handle());
}

// Loaded once per process, on the window thread (the worker registers the transports there
// before its first job).
const Result<const NetworkEntry*>& network() {
  static const Result<const NetworkEntry*> loaded = load_network();
  return loaded;
}

}  // namespace

Status ensure_transports_registered() {
  const auto& entry = network();
  if (!entry) return std::unexpected(entry.error());
  return (*entry)->ensure_transports_registered();
}

Status run_remote_operation(RemoteKind kind, const std::string& path, const std::optional<std::string>& remote) {
  const auto& entry = network();
  if (!entry) return std::unexpected(entry.error());
  return (*entry)->run_remote_operation(kind, path, remote);
}

}  // namespace ordane::remote
