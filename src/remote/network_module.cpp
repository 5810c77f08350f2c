// The entry point of the network module (network_module.hpp).
#include "remote/network_module.hpp"

#include "remote/exit_guard.hpp"
#include "remote/transports.hpp"

// The C linkage and default visibility keep the unmangled name kNetworkEntry that
// network_loader.cpp looks up with dlsym.
extern "C" [[gnu::visibility("default")]] const ordane::remote::NetworkEntry* ordane_network_entry(void* exit_state) {
  ordane::remote::adopt_exit_state(exit_state);
  // A function-local static, so every call returns the same table, whose two pointers address this
  // module's own functions.
  static const ordane::remote::NetworkEntry entry{&ordane::remote::run_remote_operation,
                                                  &ordane::remote::ensure_transports_registered};
  return &entry;
}
