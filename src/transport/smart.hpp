// The bridge between Ordane's transports and libgit2's smart protocol.
//
// libgit2 speaks the Git pack protocol itself and only needs byte streams to carry it. A
// transport implements the two small C++ interfaces below — a Subtransport that opens a Stream
// for a service, and the Stream itself — and make_smart_transport wraps them in libgit2's
// git_smart_subtransport and git_smart_subtransport_stream through thin C trampolines. No
// exception crosses a trampoline: failures become libgit2 errors.
//
//   * Subtransport::action / close failures reach libgit2 with the Error's text, class and code
//     (a plain Error has no class and the generic code -1).
//   * Stream I/O errors reach libgit2 as network-class errors with the IoError's text.
#pragma once

#include <git2.h>
#include <git2/sys/transport.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ordane::transport {

struct IoError {
  enum class Kind { Other, TimedOut, BrokenPipe };
  Kind kind = Kind::Other;
  std::string message;
};

// A byte stream handed to libgit2, which owns and destroys it.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reads at most buffer.size() bytes; 0 means end of data.
  virtual std::expected<std::size_t, IoError> read(std::span<char> buffer) = 0;
  // Accepts every byte or fails.
  virtual std::expected<void, IoError> write(std::span<const char> bytes) = 0;
};

// One per transport instance. libgit2 calls action for each service it needs (for a stateful
// transport only the two listing services; the pack exchange continues on the same stream),
// close when it disconnects, and destroys the object afterwards.
class Subtransport {
 public:
  virtual ~Subtransport() = default;
  virtual Result<std::unique_ptr<Stream>> action(std::string_view url,
                                                 git_smart_service_t service) = 0;
  virtual Status close() = 0;

  // The smart transport that owns this subtransport, set before the first action. Transports
  // that need the remote's callbacks (credentials, certificate checks) reach them through it.
  git_transport* owner_transport() const { return owner_transport_; }

 private:
  friend struct SubtransportAccess;
  git_transport* owner_transport_ = nullptr;
};

// Builds libgit2's smart transport around `subtransport` for the remote `owner`.
// `stateless_rpc` is true for request/response transports (HTTP) and false for transports
// where one connection carries the whole exchange (SSH). Returns libgit2's code; on failure
// the libgit2 error is set and *out is untouched.
int make_smart_transport(git_transport** out, git_remote* owner,
                         std::unique_ptr<Subtransport> subtransport, bool stateless_rpc);

// Hands `error` to libgit2 as the calling thread's last error and returns the code a callback
// should give back to libgit2 (the error's own code, never 0). A transport factory uses this
// for failures it detects before make_smart_transport.
int report_to_libgit2(const Error& error);

}  // namespace ordane::transport
