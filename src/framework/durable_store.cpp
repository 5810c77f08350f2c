// The settings document on disk. Sections: file stamps, the inter-process lock, parsing and
// checking a document, writing atomically and moving a damaged file aside, the store (open,
// its folder, load, update).
#include "framework/durable_store.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/unique_fd.hpp"

namespace durable_store {

namespace fs = std::filesystem;
using nlohmann::json;

bool operator==(const FileStamp& a, const FileStamp& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return true;
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
         a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

namespace {

using ordane::UniqueFd;

std::string errno_text(int error) { return std::strerror(error); }

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified = st.st_mtim;
  s.changed = st.st_ctim;
  return s;
}

// Serialises read-modify-write cycles between the instances that share a document. The lock
// file sits beside the document and is never removed, so every instance locks the same inode.
class InterProcessLock {
 public:
  static ordane::Result<InterProcessLock> take(const fs::path& document) {
    const fs::path lock_path = document.string() + ".lock";
    UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      return ordane::fail(fmt::format("could not open the lock file {}: {}", lock_path.string(),
                                      errno_text(errno)));
    }
    while (flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        return ordane::fail(
            fmt::format("could not lock {}: {}", lock_path.string(), errno_text(errno)));
      }
    }
    return InterProcessLock(fd.release());
  }
  InterProcessLock(InterProcessLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InterProcessLock& operator=(InterProcessLock&&) = delete;
  ~InterProcessLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  explicit InterProcessLock(int fd) : fd_(fd) {}
  int fd_;
};

// The deepest nesting of arrays and objects in `text`, counted outside strings; stops early
// once `limit` is passed. The JSON reader itself then sees only shallow documents.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

ordane::Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ordane::fail(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The most links followed from the document's name to the file it names, as the kernel allows.
constexpr int kMostLinks = 40;

// The file the document's name stands for: the name itself, or, when the name is a symbolic
// link (a settings folder kept elsewhere), the file at the end of its links, which need not
// exist yet. Writing replaces that file and leaves the links in place.
fs::path end_of_links(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops < kMostLinks; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(at, error)) || error) return at;
    const fs::path target = fs::read_symlink(at, error);
    if (error) return at;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at;
}

// The mode a new document takes: the one of the file it replaces, else readable by its owner
// alone.
mode_t mode_for(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0600;
}

// Replaces `path` with `text` so that a crash at any moment leaves either the old or the new
// document: write a temporary file beside it, flush it to disk, rename it over the old one,
// then flush the folder so that the rename itself survives. A link at `path` is written
// through: its target is what gets replaced.
ordane::Status write_atomically(const fs::path& link, std::string_view text) {
  static std::atomic<unsigned> counter{0};
  const fs::path path = end_of_links(link);
  const fs::path folder = path.parent_path();
  const fs::path temporary =
      folder / fmt::format(".{}.tmp-{}-{}", path.filename().string(), getpid(), counter++);
  const auto failed = [&](std::string_view step, int error) {
    ::unlink(temporary.c_str());
    return ordane::fail(
        fmt::format("could not {} {}: {}", step, path.string(), errno_text(error)));
  };
  {
    const mode_t mode = mode_for(path);
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) return failed("create a temporary file for", errno);
    // Set whatever the umask took away, so the document keeps the mode it had.
    if (::fchmod(fd.get(), mode) != 0) return failed("create a temporary file for", errno);
    if (auto written = write_all(fd.get(), text); !written) {
      ::unlink(temporary.c_str());
      return ordane::fail(
          fmt::format("could not write {}: {}", path.string(), written.error().outermost()));
    }
    if (::fsync(fd.get()) != 0) return failed("flush", errno);
    if (::close(fd.release()) != 0) return failed("close", errno);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) return failed("replace", errno);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

// Moves a damaged document out of the way under a name that no earlier damaged copy holds. A
// link at `link` stays; the file it leads to is what moves, with its mode.
ordane::Result<fs::path> move_aside(const fs::path& link) {
  const fs::path path = end_of_links(link);
  for (int n = 0; n < 1000; ++n) {
    const fs::path target =
        path.string() + (n == 0 ? std::string(".corrupt") : fmt::format(".corrupt.{}", n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) {
      return ordane::fail(fmt::format("could not move the damaged document {} aside: {}",
                                      path.string(), errno_text(errno)));
    }
    // A file system without no-replace renames: a hard link never replaces either.
    if (::link(path.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return ordane::fail(fmt::format("could not move the damaged document {} aside: {}",
                                      path.string(), errno_text(errno)));
    }
    ::unlink(path.c_str());
    return target;
  }
  return ordane::fail(fmt::format("too many damaged copies of {}", path.string()));
}

bool plain_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

ordane::Result<json> parse_document(std::string_view text) {
  if (text.size() > kMaxDocumentBytes) return ordane::fail("the document is larger than 16 MiB");
  if (nesting_depth(text, kMaxDocumentDepth) > kMaxDocumentDepth) {
    return ordane::fail("the document is nested too deeply");
  }
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return ordane::fail("the document is not valid JSON");
  if (!document.is_object()) return ordane::fail("the document is not a JSON object");
  return document;
}

DurableStore::DurableStore(fs::path path) : path_(std::move(path)) {}

ordane::Result<DurableStore> DurableStore::open(fs::path folder, std::string file_name) {
  if (!plain_folder_name(file_name)) {
    return ordane::fail(fmt::format("invalid document file name \"{}\"", file_name));
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return ordane::fail(
        fmt::format("could not create the folder {}: {}", folder.string(), ec.message()));
  }
  if (!fs::is_directory(folder, ec)) {
    return ordane::fail(fmt::format("{} is not a folder", folder.string()));
  }
  return DurableStore(folder / file_name);
}

ordane::Result<fs::path> DurableStore::config_folder(std::string_view app_id) {
  if (!plain_folder_name(app_id)) {
    return ordane::fail(fmt::format("invalid application id \"{}\"", app_id));
  }
  // Relative values are to be ignored, as if the variable were unset.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg) / app_id;
  }
  std::string home;
  if (const char* env_home = std::getenv("HOME"); env_home != nullptr && env_home[0] != '\0') {
    home = env_home;
  } else {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  if (home.empty()) return ordane::fail("no home folder to keep the settings in");
  return fs::path(home) / ".config" / app_id;
}

FileStamp DurableStore::stamp() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return FileStamp{};
  return stamp_of(st);
}

ordane::Result<DurableStore::Loaded> DurableStore::load() const { return load_locked(false); }

ordane::Result<DurableStore::Loaded> DurableStore::load_locked(bool holding_lock) const {
  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Loaded{json::object(), FileStamp{}, std::nullopt};
    return ordane::fail(fmt::format("could not open {}: {}", path_.string(), errno_text(errno)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return ordane::fail(fmt::format("could not inspect {}: {}", path_.string(), errno_text(errno)));
  }
  const FileStamp stamp = stamp_of(st);
  std::string text;
  std::vector<char> buffer(65536);
  bool too_large = false;
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ordane::fail(fmt::format("could not read {}: {}", path_.string(), errno_text(errno)));
    }
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    if (text.size() > kMaxDocumentBytes) {
      too_large = true;
      break;
    }
  }
  if (!too_large) {
    if (auto document = parse_document(text)) return Loaded{std::move(*document), stamp, std::nullopt};
  }
  if (!holding_lock) {
    // Look again under the lock: another instance may be replacing the file right now, and a
    // damaged file must only be moved while no one else writes.
    auto lock = InterProcessLock::take(path_);
    if (!lock) return std::unexpected(std::move(lock.error()));
    return load_locked(true);
  }
  auto target = move_aside(path_);
  if (!target) return std::unexpected(std::move(target.error()));
  return Loaded{json::object(), FileStamp{}, std::move(*target)};
}

ordane::Result<DurableStore::Loaded> DurableStore::update(
    const std::function<void(json&)>& change) const {
  auto lock = InterProcessLock::take(path_);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto current = load_locked(true);
  if (!current) return current;
  change(current->document);
  if (!current->document.is_object()) current->document = json::object();
  std::string text;
  // The writer throws only for text that is not UTF-8, which the document never holds; the
  // exception must still not leave the store.
  try {
    text = current->document.dump(2) + "\n";
  } catch (const json::exception& e) {
    return ordane::fail(fmt::format("could not write {}: {}", path_.string(), e.what()));
  }
  if (auto written = write_atomically(path_, text); !written) {
    return std::unexpected(std::move(written.error()));
  }
  current->stamp = stamp();
  return current;
}

}  // namespace durable_store
