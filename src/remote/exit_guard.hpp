// Keeps the end of the process from cutting a repository write in half.
//
// The remote worker is detached, so the process may end while it runs. libgit2 replaces refs,
// packs and the index through a temporary file and a rename, which an abrupt end cannot tear;
// a check-out, however, rewrites working-tree files one after another. Such a run of writes is
// a WriteSection: once the process has begun to end (its exit handlers run), it waits for the
// section in progress and no new section may start.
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

// Installs the exit handler that waits for a section in progress. Called on the window thread
// before the first worker starts; later calls do nothing.
void install_exit_wait();

}  // namespace ordane::remote
