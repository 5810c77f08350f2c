#include "core/index_lock.hpp"

#include <fcntl.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/git.hpp"
#include "core/unique_fd.hpp"

namespace ordane::git {

namespace {

// An index with no entries, as a repository without an index file reads: the header ("DIRC",
// version 2, no entries) and its SHA-1.
constexpr std::array<unsigned char, 32> kEmptyIndex = {
    'D',  'I',  'R',  'C',  0,    0,    0,    2,    0,    0,    0,    0,    0x39, 0xd8, 0x90, 0x13,
    0x9e, 0xe5, 0x35, 0x6c, 0x7e, 0xf5, 0x72, 0x21, 0x6c, 0xeb, 0xcd, 0x27, 0xaa, 0x41, 0xf9, 0xdf};

Error os_error(const std::string& what, int error) { return Error(what + ": " + std::strerror(error)); }

Status write_all(int fd, const unsigned char* bytes, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error("could not write " + path, errno));
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Copies the index into the lock file, with the index's times: libgit2 judges which entries
// are racily clean by the time of the index it read, and that must be the real index's.
Status copy_index(const std::string& index_path, int lock_fd, const std::string& lock_path) {
  const UniqueFd index(::open(index_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (index.get() < 0) {
    if (errno != ENOENT) return fail(os_error("could not read " + index_path, errno));
    return write_all(lock_fd, kEmptyIndex.data(), kEmptyIndex.size(), lock_path);
  }
  struct stat st{};
  if (::fstat(index.get(), &st) != 0) return fail(os_error("could not read " + index_path, errno));
  unsigned char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(index.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error("could not read " + index_path, errno));
    if (n == 0) break;
    if (auto written = write_all(lock_fd, buffer, static_cast<std::size_t>(n), lock_path); !written) return written;
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(lock_fd, times) != 0) return fail(os_error("could not write " + lock_path, errno));
  return {};
}

}  // namespace

IndexLock::IndexLock(std::string index_path, std::string lock_path, int made)
    : index_path_(std::move(index_path)), lock_path_(std::move(lock_path)), made_(made), held_(true) {}

IndexLock::IndexLock(IndexLock&& other) noexcept
    : index_path_(std::move(other.index_path_)),
      lock_path_(std::move(other.lock_path_)),
      made_(other.made_.release()),
      held_(std::exchange(other.held_, false)) {}

IndexLock::~IndexLock() { release(); }

void IndexLock::release() {
  if (!held_) return;
  held_ = false;
  ::unlink(lock_path_.c_str());
}

Result<IndexLock> IndexLock::take(git_repository* repository) {
  Buf index_buf;
  if (auto found = git_check(git_repository_item_path(&index_buf, repository, GIT_REPOSITORY_ITEM_INDEX)); !found) {
    return fail(std::move(found.error()));
  }
  std::string index_path(index_buf.view());
  std::string lock_path = index_path + ".lock";
  // The mode git gives a new index; the umask takes from it.
  UniqueFd fd(::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return fail(Error::refusal(std::string(kIndexLocked), GIT_ERROR_INDEX, GIT_ELOCKED));
    return fail(os_error("Unable to create '" + lock_path + "'", errno));
  }
  // From here on the lock is ours, and going out of scope lets it go.
  IndexLock lock(index_path, lock_path, fd.release());
  if (auto copied = copy_index(index_path, lock.made_.get(), lock_path); !copied) return fail(std::move(copied.error()));

  git_index* raw = nullptr;
  if (auto opened = git_check(git_index_open(&raw, lock_path.c_str())); !opened) return fail(std::move(opened.error()));
  const Index index(raw);
  if (auto set = git_check(git_repository_set_index(repository, index.get())); !set) return fail(std::move(set.error()));
  // As libgit2 sets up a repository's own index: case, file modes and links as configured.
  if (auto caps = git_check(git_index_set_caps(index.get(), GIT_INDEX_CAPABILITY_FROM_OWNER)); !caps) {
    return fail(std::move(caps.error()));
  }
  return lock;
}

Status IndexLock::commit() {
  if (!held_) return fail("the index lock is not held");
  struct stat st{};
  if (::fstat(made_.get(), &st) != 0) {
    const int error = errno;
    release();
    return fail(os_error("could not read " + lock_path_, error));
  }
  if (st.st_nlink > 0) {
    // Nothing was written: the copy goes, and the index keeps its own times.
    release();
    return {};
  }
  if (::rename(lock_path_.c_str(), index_path_.c_str()) != 0) {
    const int error = errno;
    release();
    return fail(os_error("could not write " + index_path_, error));
  }
  held_ = false;
  return {};
}

}  // namespace ordane::git
