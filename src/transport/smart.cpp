#include "transport/smart.hpp"

#include <exception>
#include <new>
#include <vector>

namespace ordane::transport {

struct SubtransportAccess {
  static void set_owner(Subtransport& subtransport, git_transport* owner) {
    subtransport.owner_transport_ = owner;
  }
};

namespace {

// An Error renders a libgit2 cause with its class and code suffixes; libgit2 adds those again
// when the error comes back out of it, so the chain goes in with the innermost message bare.
std::string message_for_libgit2(const Error& error) {
  const std::vector<std::string>& texts = error.texts();
  std::string text;
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
    text += texts[i];
    text += ": ";
  }
  text += error.message();
  return text;
}

int report_io_error(const IoError& error) {
  git_error_set_str(GIT_ERROR_NET, error.message.c_str());
  return GIT_ERROR;
}

// Whatever escapes a transport's C++ code is stopped here, at the C boundary.
int report_exception() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    git_error_set_oom();
  } catch (const std::exception& e) {
    git_error_set_str(GIT_ERROR_NET, e.what());
  } catch (...) {
    git_error_set_str(GIT_ERROR_NET, "unexpected failure in the transport");
  }
  return GIT_ERROR;
}

struct StreamShim {
  git_smart_subtransport_stream base{};
  std::unique_ptr<Stream> stream;
};

struct SubtransportShim {
  git_smart_subtransport base{};
  std::unique_ptr<Subtransport> subtransport;
  bool stateless_rpc = false;
  // The stream of the last listing action, owned by libgit2. A stateful transport hands it out
  // again when libgit2 asks for the pack step of the same exchange.
  git_smart_subtransport_stream* current = nullptr;
};

StreamShim* stream_of(git_smart_subtransport_stream* raw) {
  return reinterpret_cast<StreamShim*>(raw);
}

SubtransportShim* subtransport_of(git_smart_subtransport* raw) {
  return reinterpret_cast<SubtransportShim*>(raw);
}

int stream_read(git_smart_subtransport_stream* raw, char* buffer, size_t size,
                size_t* bytes_read) noexcept {
  *bytes_read = 0;
  try {
    auto n = stream_of(raw)->stream->read(std::span<char>(buffer, size));
    if (!n) return report_io_error(n.error());
    *bytes_read = *n;
    return 0;
  } catch (...) {
    return report_exception();
  }
}

int stream_write(git_smart_subtransport_stream* raw, const char* buffer, size_t size) noexcept {
  try {
    auto written = stream_of(raw)->stream->write(std::span<const char>(buffer, size));
    if (!written) return report_io_error(written.error());
    return 0;
  } catch (...) {
    return report_exception();
  }
}

void stream_free(git_smart_subtransport_stream* raw) noexcept {
  if (raw->subtransport != nullptr) {
    auto* owner = subtransport_of(raw->subtransport);
    if (owner->current == raw) owner->current = nullptr;
  }
  delete stream_of(raw);
}

bool is_listing(git_smart_service_t service) {
  return service == GIT_SERVICE_UPLOADPACK_LS || service == GIT_SERVICE_RECEIVEPACK_LS;
}

int subtransport_action(git_smart_subtransport_stream** out, git_smart_subtransport* raw,
                        const char* url, git_smart_service_t service) noexcept {
  *out = nullptr;
  auto* shim_of_raw = subtransport_of(raw);
  // libgit2 asks a stateful transport for the pack step too and insists on getting the
  // listing's stream back; our subtransports only ever see the listing services.
  // Without a listing stream there is nothing to continue; libgit2 asks this way even while
  // disconnecting, and a new connection just to say goodbye would be wrong.
  if (!shim_of_raw->stateless_rpc && !is_listing(service)) {
    if (shim_of_raw->current == nullptr) {
      git_error_set_str(GIT_ERROR_NET, "the transport has no open stream to continue on");
      return GIT_ERROR;
    }
    *out = shim_of_raw->current;
    return 0;
  }
  try {
    auto stream = shim_of_raw->subtransport->action(url != nullptr ? url : "", service);
    if (!stream) return report_to_libgit2(stream.error());
    auto shim = std::make_unique<StreamShim>();
    shim->base.subtransport = raw;
    shim->base.read = stream_read;
    shim->base.write = stream_write;
    shim->base.free = stream_free;
    shim->stream = std::move(*stream);
    *out = &shim.release()->base;
    shim_of_raw->current = *out;
    return 0;
  } catch (...) {
    return report_exception();
  }
}

int subtransport_close(git_smart_subtransport* raw) noexcept {
  try {
    auto closed = subtransport_of(raw)->subtransport->close();
    if (!closed) return report_to_libgit2(closed.error());
    return 0;
  } catch (...) {
    return report_exception();
  }
}

void subtransport_free(git_smart_subtransport* raw) noexcept {
  auto* shim = subtransport_of(raw);
  // libgit2 frees its stream first; should one outlive us, it must not reach back here.
  if (shim->current != nullptr) shim->current->subtransport = nullptr;
  delete shim;
}

// libgit2 calls this from inside git_transport_smart, before make_smart_transport returns, so
// the definition and its payload may live on make_smart_transport's stack.
int create_subtransport(git_smart_subtransport** out, git_transport* owner, void* payload) {
  auto* pending = static_cast<std::unique_ptr<SubtransportShim>*>(payload);
  SubtransportAccess::set_owner(*(*pending)->subtransport, owner);
  *out = &pending->release()->base;
  return 0;
}

}  // namespace

int report_to_libgit2(const Error& error) {
  git_error_set_str(error.git_class(), message_for_libgit2(error).c_str());
  return error.git_code() < 0 ? error.git_code() : GIT_ERROR;
}

int make_smart_transport(git_transport** out, git_remote* owner,
                         std::unique_ptr<Subtransport> subtransport, bool stateless_rpc) {
  try {
    auto shim = std::make_unique<SubtransportShim>();
    shim->base.action = subtransport_action;
    shim->base.close = subtransport_close;
    shim->base.free = subtransport_free;
    shim->subtransport = std::move(subtransport);
    shim->stateless_rpc = stateless_rpc;
    git_smart_subtransport_definition definition{create_subtransport, stateless_rpc ? 1u : 0u,
                                                 &shim};
    // On failure libgit2 may or may not have taken the subtransport; whatever it did not take
    // is still in `shim` and goes with it.
    return git_transport_smart(out, owner, &definition);
  } catch (...) {
    return report_exception();
  }
}

}  // namespace ordane::transport
