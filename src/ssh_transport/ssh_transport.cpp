/*
 * Plugs the built-in SSH transport into libgit2. The factory refuses to run when the user
 * configured another SSH program; otherwise it wraps a subtransport in libgit2's smart protocol.
 * Each action parses the URL into a target, opens a session that runs the service's remote
 * command, parks it in a one-session slot, and hands libgit2 a stream sharing that session.
 * close() empties the slot and closes the session, so a later action can succeed again. Failures
 * from parsing or connecting gain the "SSH: " prefix here, while the stream's read and write
 * errors pass through unchanged.
 */
#include "ssh_transport/ssh_transport.hpp"

#include <cstdlib>
#include <mutex>

#include "core/git.hpp"
#include "core/text.hpp"
#include "ssh_transport/texts.hpp"
#include "ssh_transport/poisoning_lock.hpp"
#include "ssh_transport/session.hpp"
#include "ssh_transport/target.hpp"
#include "transport/context.hpp"

namespace ordane::ssh_transport {

namespace {

using transport::IoError;

// Keeps only the outermost message of the error, behind the prefix.
Error prefixed(const Error& error) {
  return Error(std::string(texts::kPrefix) + error.outermost());
}

// The stream libgit2 reads and writes: a reference to the session, which the subtransport's
// slot shares until close().
class SshStream final : public transport::Stream {
 public:
  explicit SshStream(std::shared_ptr<SshSession> session) : session_(std::move(session)) {}
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    return session_->read(buffer);
  }
  std::expected<void, IoError> write(std::span<const char> bytes) override {
    return session_->write(bytes);
  }

 private:
  std::shared_ptr<SshSession> session_;
};

class SshSubtransport final : public transport::Subtransport {
 public:
  SshSubtransport(std::optional<std::string> configured_user, SshLimits limits)
      : configured_user_(std::move(configured_user)), limits_(limits) {}

  Result<std::unique_ptr<transport::Stream>> action(std::string_view url,
                                                    git_smart_service_t service) override {
    auto target = parse_target(url, configured_user_);
    if (!target) return fail(prefixed(target.error()));
    auto session = SshSession::open(*target, remote_command(service, target->path), limits_);
    if (!session) return fail(prefixed(session.error()));
    // The session is opened before this lock is taken, so a slow connection never holds the slot.
    PoisoningLock lock(slot_mutex_, slot_poisoned_);
    if (!lock.usable()) {
      return fail(std::string(texts::kPrefix) + std::string(texts::kSlotLockPoisoned));
    }
    // A failed action leaves the slot as it was; the new session goes away unused.
    if (slot_) return fail(std::string(texts::kAlreadyOpen));
    // The slot keeps its own reference, so close() can still reach the session once the stream is
    // gone.
    slot_ = *session;
    return std::make_unique<SshStream>(std::move(*session));
  }

  Status close() override {
    // Lock order: the slot, then the session (inside SshSession::close). Nothing takes them
    // the other way round.
    PoisoningLock lock(slot_mutex_, slot_poisoned_);
    if (!lock.usable()) {
      return fail(std::string(texts::kPrefix) + std::string(texts::kSlotLockPoisoned));
    }
    // Taken out under the lock, so a second close() finds the slot empty and succeeds without
    // doing anything.
    const std::shared_ptr<SshSession> session = std::move(slot_);
    slot_.reset();
    if (!session) return {};
    return session->close();
  }

 private:
  const std::optional<std::string> configured_user_;
  const SshLimits limits_;
  std::mutex slot_mutex_;
  bool slot_poisoned_ = false;
  std::shared_ptr<SshSession> slot_;
};

bool has_custom_ssh_command(git_config* config) {
  git_config_entry* raw = nullptr;
  // Any value counts, the empty one included: the user asked for another SSH program.
  if (git_config_get_entry(&raw, config, "core.sshCommand") == 0) {
    // Owns the entry only so that it gets freed; its value is never read.
    git::ConfigEntry entry(raw);
    return true;
  }
  // Either variable being set, even to an empty value, counts as a custom command.
  return std::getenv("GIT_SSH_COMMAND") != nullptr || std::getenv("GIT_SSH") != nullptr;
}

std::optional<std::string> configured_user_name(git_config* config) {
  git::Buf value;
  // A missing setting, or one that is not UTF-8, yields no configured user.
  if (git_config_get_string_buf(&value, config, "credential.username") != 0) return std::nullopt;
  if (!text::is_utf8(value.view())) return std::nullopt;
  return std::string(value.view());
}

}  // namespace

std::unique_ptr<transport::Subtransport> make_ssh_subtransport(
    std::optional<std::string> configured_user, SshLimits limits) {
  return std::make_unique<SshSubtransport>(std::move(configured_user), limits);
}

int ssh_transport_factory(git_transport** out, git_remote* owner, void* payload) {
  try {
    // Without a payload the default limits apply.
    const SshLimits limits =
        payload != nullptr ? *static_cast<const SshLimits*>(payload) : SshLimits{};
    auto config = transport::repository_config_snapshot();
    if (!config) return transport::report_to_libgit2(config.error());
    if (has_custom_ssh_command(config->get())) {
      return transport::report_to_libgit2(Error(std::string(texts::kCustomSshCommand)));
    }
    return transport::make_smart_transport(
        out, owner, make_ssh_subtransport(configured_user_name(config->get()), limits),
        /*stateless_rpc=*/false);
  } catch (const std::bad_alloc&) {
    git_error_set_oom();
    return GIT_ERROR;
  } catch (const std::exception& e) {
    git_error_set_str(GIT_ERROR_NET, e.what());
    return GIT_ERROR;
  }
}

}  // namespace ordane::ssh_transport
