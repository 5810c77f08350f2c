#include "transport/registration.hpp"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <string>

#include "core/git.hpp"

namespace ordane::transport {

namespace {

struct Scheme {
  const char* name;
  git_transport_cb TransportFactories::*factory;
};

// libgit2 stores each scheme as the prefix scheme + "://" and matches it without regard to case.
constexpr std::array<Scheme, 5> kSchemes{{
    {"http", &TransportFactories::http},
    {"https", &TransportFactories::http},
    {"ssh", &TransportFactories::ssh},
    {"git+ssh", &TransportFactories::ssh},
    {"ssh+git", &TransportFactories::ssh},
}};

// A failure is a plain error of ours (no libgit2 class, the generic code), with libgit2's text
// where it set one.
Status register_all(const TransportFactories& factories) {
  for (const Scheme& scheme : kSchemes) {
    // libgit2 sets no message for some refusals (a prefix registered twice among them), so a
    // stale message from an earlier call must not be taken for this one's.
    git_error_clear();
    const int rc = git_transport_register(scheme.name, factories.*scheme.factory, nullptr);
    if (rc >= 0) continue;
    const git_error* last = git_error_last();
    if (last != nullptr && last->message != nullptr && *last->message != '\0') {
      return fail(std::string(last->message));
    }
    if (rc == GIT_EEXISTS) {
      return fail(fmt::format("a transport for {}:// is already registered", scheme.name));
    }
    return fail(fmt::format("cannot register a transport for {}://", scheme.name));
  }
  return {};
}

}  // namespace

Status ensure_transports_registered(const TransportFactories& factories) {
  static std::once_flag once;
  // Written once inside call_once and only read afterwards; call_once orders the two. It is
  // never destroyed: a detached remote worker may still read it while the process exits.
  static auto* const outcome = new Status();
  std::call_once(once, [&] {
    git::ensure_initialized();
    *outcome = register_all(factories);
  });
  return *outcome;
}

}  // namespace ordane::transport
