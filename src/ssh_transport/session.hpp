// One SSH connection running one Git service command, shared by the subtransport's slot and the
// stream handed to libgit2.
//
// The session's runtime is a poll loop of our own on the calling thread: libssh runs in
// non-blocking mode, every libssh step that cannot finish returns at once, and we wait for the
// session's socket with poll() until the step's deadline. Nothing of libssh is touched outside
// the session lock. The one wait that is not ours is libssh's agent client, which blocks on the
// agent's socket: while it runs, a watchdog thread ends the agent conversation at the
// connection deadline.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "ssh_transport/ssh_transport.hpp"
#include "ssh_transport/target.hpp"
#include "transport/smart.hpp"

namespace ordane::ssh_transport {

class SshSession {
 public:
  // Connects to the target, checks its host key, authenticates with the agent and sends
  // `command` as an "exec" request, all within limits.connect. Failures carry the bare message.
  static Result<std::shared_ptr<SshSession>> open(const SshTarget& target,
                                                  const std::string& command,
                                                  const SshLimits& limits);
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;
  ~SshSession();

  std::expected<std::size_t, transport::IoError> read(std::span<char> buffer);
  std::expected<void, transport::IoError> write(std::span<const char> bytes);
  // Marks the session closed, then sends end of data and disconnects within limits.close,
  // ignoring the outcome. Fails only when the session lock is unusable.
  Status close();

 private:
  explicit SshSession(const SshLimits& limits);
  Status connect(const SshTarget& target, const std::string& command);
  void release();

  std::mutex mutex_;
  bool poisoned_ = false;

  SshLimits limits_;
  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;
  ssh_event event_ = nullptr;
  ssh_channel_callbacks_struct callbacks_{};

  // Bytes of the last data message not yet handed out. It never holds more than one channel
  // message: a pack streams through it, it is never gathered here.
  std::vector<char> readahead_;
  std::size_t readahead_begin_ = 0;
  std::size_t readahead_end_ = 0;
  bool closed_ = false;

  // What the channel reported besides data, recorded by libssh's callbacks.
  std::optional<int> exit_status_;
  bool exit_signal_ = false;
  bool remote_closed_ = false;
  bool exec_refused_ = false;
};

}  // namespace ordane::ssh_transport
