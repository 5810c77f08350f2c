// Ending the process safely while the detached remote worker runs.
//
// When main returns, the C library runs the exit handlers: static destructors, and the
// clean-up of libraries such as OpenSSL and libssh, which free global state a running worker
// may be using at that very moment. A worker alive at that point therefore ends the process at
// once (with the same exit status, standard streams flushed) before any of that clean-up runs,
// from an exit handler registered when the first job starts.
//
// That handler first waits for a WriteSection in progress. libgit2 replaces refs, packs and the
// index through a temporary file and a rename, which an abrupt end cannot tear; a check-out,
// however, rewrites working-tree files one after another, and it must not be cut in half. Once
// the process has begun to end, no new section may start.
#pragma once

#include <optional>

namespace ordane::remote {

class WriteSection {
 public:
  // Enters a section, or nothing when the process has begun to end.
  static std::optional<WriteSection> enter();

  WriteSection(WriteSection&& other) noexcept : active_(other.active_) { other.active_ = false; }
  WriteSection(const WriteSection&) = delete;
  WriteSection& operator=(const WriteSection&) = delete;
  WriteSection& operator=(WriteSection&&) = delete;
  ~WriteSection();

 private:
  WriteSection() = default;
  bool active_ = true;
};

// Counts one worker thread as alive from its creation (on the window thread) until the
// object, owned by the thread, is destroyed as the thread's last act.
class LiveWorker {
 public:
  LiveWorker();
  LiveWorker(LiveWorker&& other) noexcept : active_(other.active_) { other.active_ = false; }
  LiveWorker(const LiveWorker&) = delete;
  LiveWorker& operator=(const LiveWorker&) = delete;
  LiveWorker& operator=(LiveWorker&&) = delete;
  ~LiveWorker();

 private:
  bool active_ = true;
};

// Registers the exit handler described above. Called on the window thread before the first
// worker starts; later calls do nothing.
void install_exit_handler();

// A module loaded at run time carries its own copy of this file. It adopts the loading
// program's state before it does anything else, so that the exit handler waits for the
// module's write sections as well.
void* exit_state_handle();
void adopt_exit_state(void* handle);

}  // namespace ordane::remote
