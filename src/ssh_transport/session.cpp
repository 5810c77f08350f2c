// One SSH session with one exec channel. Sections: waiting on the socket and the library's
// errors, the home folder and the agent socket, connecting (host trust, agent authentication,
// the exec request), reading and writing within their limits, closing.
#include "ssh_transport/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "ssh_transport/known_hosts.hpp"
#include "ssh_transport/texts.hpp"
#include "ssh_transport/poisoning_lock.hpp"

namespace ordane::ssh_transport {

namespace {

using Clock = std::chrono::steady_clock;
using transport::IoError;

// The largest payload of one channel data message libssh accepts; the read-ahead buffer holds
// at most this much.
constexpr std::size_t kMaxChannelMessage = 32'768;

// A slice of a wait: deadlines are checked at least this often even if poll() missed a wake-up.
constexpr std::chrono::milliseconds kPollSlice{200};

// How often a connection to an agent that takes none is tried again.
constexpr std::chrono::milliseconds kAgentRetry{20};

// The runtime's one blocking point: waits until the session's socket is ready for what libssh
// is waiting for (reading, and writing while it has output queued), or until the deadline.
// False when the deadline has passed.
bool wait_for_socket(ssh_session session, Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
  const int timeout = static_cast<int>(std::min(left, kPollSlice).count()) + 1;
  const socket_t fd = ssh_get_fd(session);
  if (fd == SSH_INVALID_SOCKET) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    return true;
  }
  pollfd entry{fd, POLLIN, 0};
  if ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) entry.events |= POLLOUT;
  poll(&entry, 1, timeout);
  return true;
}

std::string library_error(ssh_session session) {
  const char* text = ssh_get_error(session);
  if (text == nullptr || *text == '\0') return "SSH library error";
  return text::lossy_utf8(text);
}

std::optional<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid());
      entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
    return entry->pw_dir;
  }
  return std::nullopt;
}

// Connects `agent` to the agent's socket named by SSH_AUTH_SOCK; leaves it empty if there is
// none or it refuses the connection. libssh's own agent client would only say "denied" for a
// missing agent; this tells the two apart. A connection the agent does not take (its backlog
// is full) is tried again until the deadline, then reported as a time-out.
Status connect_agent(Clock::time_point deadline, UniqueFd& agent) {
  const char* variable = std::getenv("SSH_AUTH_SOCK");
  if (variable == nullptr || !text::is_utf8(variable)) return {};
  const std::string path(variable);
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return {};
    if (Clock::now() >= deadline) return fail(std::string(texts::kConnectTimedOut));
    std::this_thread::sleep_for(kAgentRetry);
  }
  // libssh's agent client expects a blocking socket.
  if (fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return {};
  agent = fd.release();
  return {};
}

// libssh talks to the agent with blocking reads and no limit of its own, so an agent waiting for
// the user to confirm a key would hold the connection past its deadline. This watchdog shuts
// the agent socket down for reading at the deadline: the pending read then sees end of file
// and libssh gives up on the agent request. Only reading is shut, so that no write of libssh's
// can raise SIGPIPE. The socket must stay open until the watchdog is gone.
class AgentDeadline {
 public:
  AgentDeadline(int socket, Clock::time_point deadline)
      : watchdog_([this, socket, deadline](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          if (wake.wait_until(lock, stop, deadline, [] { return false; }) ||
              stop.stop_requested()) {
            return;
          }
          expired_ = true;
          shutdown(socket, SHUT_RD);
        }) {}

  // True once the agent conversation was cut off; an agent failure is then the time-out.
  bool expired() const { return expired_; }

 private:
  std::atomic<bool> expired_{false};
  std::jthread watchdog_;
};

}  // namespace

SshSession::SshSession(const SshLimits& limits) : limits_(limits) {}

SshSession::~SshSession() { release(); }

void SshSession::release() {
  if (event_ != nullptr) {
    if (session_ != nullptr) ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
    event_ = nullptr;
  }
  if (channel_ != nullptr) {
    ssh_channel_free(channel_);
    channel_ = nullptr;
  }
  if (session_ != nullptr) {
    ssh_free(session_);
    session_ = nullptr;
  }
}

Result<std::shared_ptr<SshSession>> SshSession::open(const SshTarget& target,
                                                     const std::string& command,
                                                     const SshLimits& limits) {
  std::shared_ptr<SshSession> session(new SshSession(limits));
  PoisoningLock lock(session->mutex_, session->poisoned_);
  if (auto connected = session->connect(target, command); !connected) {
    return fail(std::move(connected.error()));
  }
  return session;
}

Status SshSession::connect(const SshTarget& target, const std::string& command) {
  const auto deadline = Clock::now() + limits_.connect;
  const auto timed_out = [] { return fail(std::string(texts::kConnectTimedOut)); };

  const auto home = home_directory();
  if (!home) return fail(std::string(texts::kNoHome));
  const std::filesystem::path known_hosts = *home / ".ssh" / "known_hosts";

  session_ = ssh_new();
  if (session_ == nullptr) return fail(std::string(texts::kCannotCreateSession));
  // The library's defaults, except that it reads no ssh_config of its own: the user's client
  // configuration must not change where or how Ordane connects.
  const bool no = false;
  const unsigned int port = target.port;
  const long inactivity = static_cast<long>(limits_.inactivity.count());
  if (ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(session_, SSH_OPTIONS_HOST, target.host.c_str()) != SSH_OK ||
      ssh_options_set(session_, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(session_, SSH_OPTIONS_USER, target.user.c_str()) != SSH_OK ||
      ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &inactivity) != SSH_OK) {
    return fail(library_error(session_));
  }
  ssh_set_blocking(session_, 0);

  // Connection and key exchange.
  while (true) {
    const int rc = ssh_connect(session_);
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) return fail(library_error(session_));
    if (!wait_for_socket(session_, deadline)) return timed_out();
  }

  // Host-key trust, before anything is sent that depends on the server being who it claims.
  {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session_, &raw) != SSH_OK || raw == nullptr) {
      return fail(library_error(session_));
    }
    const Key server_key(raw);
    if (auto trusted = check_host_key(target.host, target.port, server_key.get(), known_hosts);
        !trusted) {
      return fail(std::move(trusted.error()));
    }
  }

  // Agent authentication: libssh tries the agent's identities in the agent's order, each
  // first offered to the server and signed by the agent only if the server would accept it.
  // RSA keys are signed with the rsa-sha2 hash the server announced in server-sig-algs.
  // libssh gets its own descriptor of our agent socket (it closes it with the session); ours
  // outlives the watchdog that cuts the conversation off at the deadline.
  {
    UniqueFd agent_socket;
    if (auto connected = connect_agent(deadline, agent_socket); !connected) {
      return fail(std::move(connected.error()));
    }
    if (!agent_socket) return fail(std::string(texts::kNoAgent));
    const int libssh_socket = fcntl(agent_socket.get(), F_DUPFD_CLOEXEC, 0);
    if (libssh_socket < 0) return fail(std::string(texts::kNoAgent));
    if (ssh_set_agent_socket(session_, libssh_socket) != SSH_OK) {
      ::close(libssh_socket);
      return fail(library_error(session_));
    }
    const AgentDeadline agent_deadline(agent_socket.get(), deadline);
    while (true) {
      const int rc = ssh_userauth_agent(session_, nullptr);
      if (rc == SSH_AUTH_SUCCESS) break;
      if (agent_deadline.expired()) return timed_out();
      if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
        return fail(std::string(texts::kNoAcceptedIdentity));
      }
      if (rc == SSH_AUTH_ERROR) return fail(library_error(session_));
      if (!wait_for_socket(session_, deadline)) return timed_out();
    }
  }

  // The session channel and the command.
  channel_ = ssh_channel_new(session_);
  if (channel_ == nullptr) return fail(library_error(session_));
  ssh_callbacks_init(&callbacks_);
  callbacks_.userdata = this;
  callbacks_.channel_data_function = [](ssh_session, ssh_channel, void*, uint32_t len,
                                        int is_stderr, void*) -> int {
    // The remote command's error output is not shown; consuming it keeps the channel's window
    // open. Regular data stays in libssh's buffer until read() takes it.
    return is_stderr != 0 ? static_cast<int>(len) : 0;
  };
  callbacks_.channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
    static_cast<SshSession*>(self)->exit_status_ = status;
  };
  callbacks_.channel_exit_signal_function = [](ssh_session, ssh_channel, const char*, int,
                                               const char*, const char*, void* self) {
    static_cast<SshSession*>(self)->exit_signal_ = true;
  };
  callbacks_.channel_close_function = [](ssh_session, ssh_channel, void* self) {
    static_cast<SshSession*>(self)->remote_closed_ = true;
  };
  if (ssh_set_channel_callbacks(channel_, &callbacks_) != SSH_OK) {
    return fail(library_error(session_));
  }
  while (true) {
    const int rc = ssh_channel_open_session(channel_);
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) return fail(library_error(session_));
    if (!wait_for_socket(session_, deadline)) return timed_out();
  }
  // libssh waits for the reply to "exec"; a refusal is not a connection failure but reaches
  // the first read, as the server's answer to the command.
  while (true) {
    const int rc = ssh_channel_request_exec(channel_, command.c_str());
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) {
      if (ssh_get_error_code(session_) != SSH_REQUEST_DENIED) return fail(library_error(session_));
      exec_refused_ = true;
      break;
    }
    if (!wait_for_socket(session_, deadline)) return timed_out();
  }

  // From here on the session is pumped through an event of its own as well, so that channel
  // messages after the server's end of data (exit status, close) still arrive: libssh's read
  // calls stop polling once they have seen end of data.
  event_ = ssh_event_new();
  if (event_ == nullptr || ssh_event_add_session(event_, session_) != SSH_OK) {
    return fail(library_error(session_));
  }
  readahead_.resize(kMaxChannelMessage);
  return {};
}

std::expected<std::size_t, IoError> SshSession::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  PoisoningLock lock(mutex_, poisoned_);
  if (!lock.usable())
    return std::unexpected(IoError{IoError::Kind::Other, std::string(texts::kLockPoisoned)});
  const auto hand_out = [&] {
    const std::size_t n = std::min(buffer.size(), readahead_end_ - readahead_begin_);
    std::memcpy(buffer.data(), readahead_.data() + readahead_begin_, n);
    readahead_begin_ += n;
    return n;
  };
  if (readahead_begin_ < readahead_end_) return hand_out();
  if (closed_ || channel_ == nullptr) return 0;

  const auto deadline = Clock::now() + limits_.read;
  while (true) {
    const int n = ssh_channel_read_nonblocking(channel_, readahead_.data(),
                                               static_cast<uint32_t>(readahead_.size()), 0);
    if (n > 0) {
      readahead_begin_ = 0;
      readahead_end_ = static_cast<std::size_t>(n);
      return hand_out();
    }
    // A session that failed has no more channel messages to give: the channel has ended.
    if (n == SSH_ERROR) return 0;
    if (exit_status_ && *exit_status_ != 0) {
      return std::unexpected(IoError{IoError::Kind::Other, std::string(texts::kExitStatus) +
                                                               std::to_string(*exit_status_)});
    }
    if (exit_signal_ || exec_refused_) {
      return std::unexpected(
          IoError{IoError::Kind::Other, std::string(texts::kCommandRejected)});
    }
    if (remote_closed_ || ssh_channel_is_closed(channel_) != 0) return 0;
    if (!wait_for_socket(session_, deadline)) {
      return std::unexpected(
          IoError{IoError::Kind::TimedOut, std::string(texts::kReadTimedOut)});
    }
    ssh_event_dopoll(event_, 0);
  }
}

std::expected<void, IoError> SshSession::write(std::span<const char> bytes) {
  if (bytes.empty()) return {};
  PoisoningLock lock(mutex_, poisoned_);
  if (!lock.usable())
    return std::unexpected(IoError{IoError::Kind::Other, std::string(texts::kLockPoisoned)});
  if (closed_ || channel_ == nullptr) {
    return std::unexpected(
        IoError{IoError::Kind::BrokenPipe, std::string(texts::kSessionClosed)});
  }
  const auto deadline = Clock::now() + limits_.write;
  const auto timed_out = [] {
    return std::unexpected(
        IoError{IoError::Kind::TimedOut, std::string(texts::kWriteTimedOut)});
  };
  while (!bytes.empty()) {
    const auto chunk = static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), 1u << 20));
    const int n = ssh_channel_write(channel_, bytes.data(), chunk);
    if (n == SSH_ERROR) {
      return std::unexpected(IoError{IoError::Kind::BrokenPipe, library_error(session_)});
    }
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    // Nothing accepted: the server's window is shut, or the channel is gone.
    if (remote_closed_ || ssh_channel_is_closed(channel_) != 0) {
      return std::unexpected(
          IoError{IoError::Kind::BrokenPipe, std::string(texts::kChannelClosed)});
    }
    if (!wait_for_socket(session_, deadline)) return timed_out();
    ssh_event_dopoll(event_, 0);
  }
  // Hand what libssh queued to the socket before returning, so that a stalled peer shows up
  // as this write's time-out.
  while ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
    if (!wait_for_socket(session_, deadline)) return timed_out();
    if (ssh_event_dopoll(event_, 0) == SSH_ERROR) break;
  }
  return {};
}

Status SshSession::close() {
  PoisoningLock lock(mutex_, poisoned_);
  if (!lock.usable())
    return fail(std::string(texts::kPrefix) + std::string(texts::kLockPoisoned));
  if (closed_) return {};
  closed_ = true;
  if (session_ == nullptr || channel_ == nullptr) return {};
  // Best effort within the close limit: the server learns that no more data follows and why the
  // connection ends. Whatever fails here changes nothing for the finished Git operation.
  const auto deadline = Clock::now() + limits_.close;
  if (ssh_channel_is_closed(channel_) == 0 && ssh_channel_send_eof(channel_) != SSH_ERROR) {
    while ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0 &&
           wait_for_socket(session_, deadline)) {
      if (ssh_event_dopoll(event_, 0) == SSH_ERROR) break;
    }
  }
  ssh_session_set_disconnect_message(session_,
                                     std::string(texts::kDisconnectDescription).c_str());
  // ssh_disconnect frees the session's channels along with the connection.
  ssh_disconnect(session_);
  channel_ = nullptr;
  return {};
}

}  // namespace ordane::ssh_transport
