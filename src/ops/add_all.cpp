// Staging every change in one walk of the working tree. Where content filters or attribute
// files could apply, libgit2 stages instead (core/attributes.hpp says where). Sections: reading
// files into blobs, index entries from stat data, the tree walker, the direct add, and the
// libgit2 add.
#include "ops/add_all.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/attributes.hpp"
#include "core/filter_drivers.hpp"
#include "core/git.hpp"
#include "core/unique_fd.hpp"
#include "ops/repository.hpp"

namespace ordane::ops::detail {

using git::AttributeFolders;
using git::content_settings_apply;
using git::is_attributes_path;

namespace {

// Files at least this large are streamed into the object database instead of read whole.
constexpr std::size_t kStreamThreshold = std::size_t{8} << 20;
constexpr std::size_t kStreamChunk = std::size_t{1} << 20;

// The file must end where its size said; a file still growing is left to libgit2.
bool at_end(int fd) {
  char probe = 0;
  return ::read(fd, &probe, 1) == 0;
}

bool read_exactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return at_end(fd);
}

// Whether attributes or line-ending settings may apply to a file's content on its way in.
enum class Conversion : std::uint8_t { None, Possible };
enum class BlobWrite : std::uint8_t { Written, Failed, MayConvert };

// The conversions libgit2 applies on the way into the repository by itself only ever change
// carriage returns (line endings: text, eol, core.autocrlf) and "$Id" keywords (ident). Content
// with neither is stored as it is unless a filter driver applies to the file, which the caller
// asks about first.
bool may_convert(std::string_view content) {
  return content.find('\r') != std::string_view::npos || content.find("$Id") != std::string_view::npos;
}

// Writes the blob of the regular file `file` whose lstat is `st`. Fails when the file has
// become a link or no longer has the size it had. A file replaced by another of the same size
// in between is harmless: its entry then keeps the older stat data, which only makes the next
// status read the file again. With a possible conversion, content that may be converted is
// not written: MayConvert says to let libgit2's filters write it.
BlobWrite write_file_blob(git_odb* odb, const std::string& file, const struct stat& st, git_oid* id,
                          Conversion conversion) {
  const UniqueFd descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!descriptor) return BlobWrite::Failed;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size < kStreamThreshold) {
    std::string content(size, '\0');
    if (!read_exactly(descriptor.get(), content.data(), size)) return BlobWrite::Failed;
    if (conversion == Conversion::Possible && may_convert(content)) return BlobWrite::MayConvert;
    return git_odb_write(id, odb, content.data(), size, GIT_OBJECT_BLOB) == 0 ? BlobWrite::Written : BlobWrite::Failed;
  }
  // Too large to hold whole: a file that may be converted goes to the filters unread.
  if (conversion == Conversion::Possible) return BlobWrite::MayConvert;
  git_odb_stream* raw = nullptr;
  if (git_odb_open_wstream(&raw, odb, static_cast<git_object_size_t>(size), GIT_OBJECT_BLOB) < 0) {
    return BlobWrite::Failed;
  }
  const std::unique_ptr<git_odb_stream, decltype(&git_odb_stream_free)> stream(raw, git_odb_stream_free);
  std::string chunk(kStreamChunk, '\0');
  std::size_t left = size;
  while (left > 0) {
    const std::size_t want = std::min(left, chunk.size());
    const ssize_t got = ::read(descriptor.get(), chunk.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return BlobWrite::Failed;
    if (git_odb_stream_write(stream.get(), chunk.data(), static_cast<std::size_t>(got)) < 0) return BlobWrite::Failed;
    left -= static_cast<std::size_t>(got);
  }
  return at_end(descriptor.get()) && git_odb_stream_finalize_write(id, stream.get()) == 0 ? BlobWrite::Written
                                                                                         : BlobWrite::Failed;
}

// A symbolic link's blob is its target, as readlink gives it.
bool write_link_blob(git_odb* odb, const std::string& file, const struct stat& st, git_oid* id) {
  std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
  const ssize_t length = ::readlink(file.c_str(), target.data(), target.size());
  if (length < 0 || static_cast<std::size_t>(length) != static_cast<std::size_t>(st.st_size)) return false;
  return git_odb_write(id, odb, target.data(), static_cast<std::size_t>(length), GIT_OBJECT_BLOB) == 0;
}

// The mode libgit2 gives a working-tree file: a link, or a regular file that is executable or
// not.
git_filemode_t mode_of(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return GIT_FILEMODE_LINK;
  return (st.st_mode & S_IXUSR) != 0 ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
}

// The index entry libgit2 makes of a working-tree file: its stat data, its blob and its mode.
git_index_entry entry_from_stat(const char* path, const struct stat& st, const git_oid& id) {
  git_index_entry entry{};
  entry.ctime.seconds = static_cast<std::int32_t>(st.st_ctime);
  entry.ctime.nanoseconds = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  entry.mtime.seconds = static_cast<std::int32_t>(st.st_mtime);
  entry.mtime.nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  // libgit2 records the device number of the file itself (zero for files and links).
  entry.dev = static_cast<std::uint32_t>(st.st_rdev);
  entry.ino = static_cast<std::uint32_t>(st.st_ino);
  entry.mode = mode_of(st);
  entry.uid = st.st_uid;
  entry.gid = st.st_gid;
  entry.file_size = static_cast<std::uint32_t>(st.st_size);
  entry.id = id;
  entry.path = path;
  return entry;
}

// What the index knows of a tracked file still holds: libgit2's rules (and Git's) for trusting
// the stat data instead of reading the file. An entry written no earlier than the index file
// itself proves nothing, since the file may have changed within the same clock tick.
struct StatRules {
  bool trust_ctime = true;
  struct timespec index_mtime {};

  bool unchanged(const git_index_entry& entry, const struct stat& st) const {
    const bool same = entry.mode == static_cast<std::uint32_t>(mode_of(st)) &&
                      entry.file_size == static_cast<std::uint32_t>(st.st_size) &&
                      entry.mtime.seconds == static_cast<std::int32_t>(st.st_mtime) &&
                      entry.mtime.nanoseconds == static_cast<std::uint32_t>(st.st_mtim.tv_nsec) &&
                      (!trust_ctime || (entry.ctime.seconds == static_cast<std::int32_t>(st.st_ctime) &&
                                        entry.ctime.nanoseconds == static_cast<std::uint32_t>(st.st_ctim.tv_nsec))) &&
                      entry.ino == static_cast<std::uint32_t>(st.st_ino) && entry.uid == st.st_uid &&
                      entry.gid == st.st_gid;
    return same && !racy(entry);
  }

  bool racy(const git_index_entry& entry) const {
    if (index_mtime.tv_sec == 0) return false;
    const auto index_seconds = static_cast<std::int32_t>(index_mtime.tv_sec);
    if (index_seconds != entry.mtime.seconds) return index_seconds < entry.mtime.seconds;
    return static_cast<std::uint32_t>(index_mtime.tv_nsec) <= entry.mtime.nanoseconds;
  }
};

StatRules stat_rules(git_config* config, git_index* index) {
  StatRules rules;
  int value = 1;
  if (git_config_get_bool(&value, config, "core.trustctime") == 0) rules.trust_ctime = value != 0;
  struct stat st{};
  if (const char* path = git_index_path(index); path != nullptr && ::lstat(path, &st) == 0) {
    rules.index_mtime = st.st_mtim;
  }
  return rules;
}

// Entries `git add -A` leaves as they are whatever the working tree holds: those assumed
// unchanged, and those outside a sparse working tree. Neither is read, staged or removed.
bool left_alone(const git_index_entry& entry) {
  return (entry.flags & GIT_INDEX_ENTRY_VALID) != 0 ||
         (entry.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0;
}

// An entry recorded with `git add -N`: its content is staged whatever its stat data says.
bool intent_to_add(const git_index_entry& entry) {
  return (entry.flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0;
}

// Index entries the direct path leaves to libgit2: conflicts, submodules and entries with
// extended flags it does not know.
bool plain_entry(const git_index_entry& entry) {
  constexpr unsigned kKnownFlags = GIT_INDEX_ENTRY_EXTENDED_FLAGS | GIT_INDEX_ENTRY_UPTODATE;
  return git_index_entry_stage(&entry) == 0 && entry.mode != GIT_FILEMODE_COMMIT &&
         (entry.flags_extended & ~kKnownFlags) == 0;
}

// Writes the blob of the working-tree file `file` (lstat `st`) and gives its index entry.
std::optional<git_index_entry> blob_entry(git_odb* odb, const std::string& file, const char* path,
                                          const struct stat& st) {
  git_oid id{};
  const bool written = S_ISREG(st.st_mode)   ? write_file_blob(odb, file, st, &id, Conversion::None) == BlobWrite::Written
                       : S_ISLNK(st.st_mode) ? write_link_blob(odb, file, st, &id)
                                             : false;
  if (!written) return std::nullopt;
  return entry_from_stat(path, st, id);
}

// What one walk of the working tree found, next to the index: the stat data of every tracked
// file still there, the tracked paths that are gone, and the names the index does not know
// (files, or whole folders, whose ignore rules libgit2 then applies).
struct TreeScan {
  std::vector<std::optional<struct stat>> tracked;  // by index position; empty when gone
  std::vector<std::string> unknown;
};

// Walks the working tree by directory descriptors, so every lookup is one name in an open
// folder rather than a whole path resolved again. It descends only into folders that hold
// tracked files; a folder the index does not know is one unknown name, looked into later by
// libgit2 with its ignore rules.
class TreeWalker {
 public:
  explicit TreeWalker(git_index* index) {
    const std::size_t count = git_index_entrycount(index);
    scan_.tracked.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view path = git_index_get_byindex(index, i)->path;
      files_.emplace(path, i);
      for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        folders_.emplace(path.substr(0, slash));
      }
    }
  }

  // Nothing on a folder that cannot be read or an entry the direct path leaves to libgit2.
  std::optional<TreeScan> scan(const std::string& workdir) {
    const int root = ::open(workdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0 || !walk(root, "")) return std::nullopt;
    return std::move(scan_);
  }

 private:
  // Takes ownership of `fd`.
  bool walk(int fd, const std::string& prefix) {
    const UniqueFd folder(fd);
    std::vector<std::pair<std::string, unsigned char>> names;
    // getdents64 straight into one reused buffer: no directory stream to allocate and check
    // for each of the thousands of folders a large tree has.
    while (true) {
      const ssize_t filled = ::getdents64(fd, listing_.data(), listing_.size());
      if (filled < 0 && errno == EINTR) continue;
      if (filled < 0) return false;
      if (filled == 0) break;
      for (ssize_t at = 0; at < filled;) {
        const auto* item = reinterpret_cast<const dirent64*>(listing_.data() + at);
        at += item->d_reclen;
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        if (name == ".git") {
          // The repository's own folder is skipped; anywhere else it marks a nested repository.
          if (prefix.empty()) continue;
          return false;
        }
        names.emplace_back(name, item->d_type);
      }
    }

    for (auto& [name, type] : names) {
      const std::string path = prefix + name;
      const auto file = files_.find(path);
      if (file != files_.end()) {
        struct stat st{};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;  // gone since the listing: a deletion
          return false;
        }
        if (S_ISDIR(st.st_mode)) {
          scan_.unknown.push_back(path);  // a file replaced by a folder
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
          scan_.tracked[file->second] = st;
        } else {
          return false;
        }
        continue;
      }
      if (type == DT_UNKNOWN) {
        struct stat st{};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR && folders_.contains(path)) {
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0 || !walk(child, path + "/")) return false;
        continue;
      }
      scan_.unknown.push_back(path);
    }
    return true;
  }

  std::vector<char> listing_ = std::vector<char>(std::size_t{64} << 10);
  std::unordered_map<std::string_view, std::size_t> files_;
  std::unordered_set<std::string_view> folders_;
  TreeScan scan_;
};

}  // namespace

DirectAdd add_all_directly(git_repository* repository, git_index* index) {
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr) return DirectAdd::NeedsLibgit2;
  const int caps = git_index_caps(index);
  if ((caps & (GIT_INDEX_CAPABILITY_IGNORE_CASE | GIT_INDEX_CAPABILITY_NO_FILEMODE |
               GIT_INDEX_CAPABILITY_NO_SYMLINKS)) != 0 ||
      git_index_has_conflicts(index) != 0) {
    return DirectAdd::NeedsLibgit2;
  }
  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, repository) < 0) return DirectAdd::NeedsLibgit2;
  const git::Config config(raw_config);
  const bool filters_everywhere = content_settings_apply(repository, config.get());
  const bool drivers = git::filter_drivers_configured(config.get());
  const std::size_t count = git_index_entrycount(index);
  for (std::size_t i = 0; i < count; ++i) {
    if (!plain_entry(*git_index_get_byindex(index, i))) return DirectAdd::NeedsLibgit2;
  }
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repository) < 0) return DirectAdd::NeedsLibgit2;
  const git::Odb odb(raw_odb);
  const StatRules rules = stat_rules(config.get(), index);
  AttributeFolders attributes(workdir, index);

  auto scanned = TreeWalker(index).scan(workdir);
  if (!scanned) return DirectAdd::NeedsLibgit2;

  // The tracked files, by their stat data: what changed is read again whole (no dearer than
  // comparing its content would be), what is gone leaves the index. Both lists are taken
  // before the index changes, since its positions move as entries come and go.
  std::vector<std::pair<std::string, struct stat>> changed;
  std::vector<std::string> gone;
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry& entry = *git_index_get_byindex(index, i);
    if (left_alone(entry)) continue;
    const auto& st = scanned->tracked[i];
    const bool unchanged = st && !intent_to_add(entry) && rules.unchanged(entry, *st);
    // An attribute file that comes, goes or changes alters how the files staged after it are
    // converted, and libgit2 applies such changes in path order as it meets them; that order
    // is its own to keep.
    if (!unchanged && is_attributes_path(entry.path)) return DirectAdd::NeedsLibgit2;
    if (!st) {
      gone.emplace_back(entry.path);
    } else if (!unchanged) {
      changed.emplace_back(entry.path, *st);
    }
  }
  std::string file(workdir);
  const std::size_t workdir_length = file.size();
  auto workdir_file = [&](const char* path) -> const std::string& {
    file.resize(workdir_length);
    file += path;
    return file;
  };
  // A file whose content may be converted on its way in (line endings, attributes) is written
  // by libgit2 exactly as its own add would; every other file, and a governed one whose content
  // no conversion would touch, as it is on disk. Links are never converted.
  auto stage_file = [&](const char* path, const struct stat& st) {
    std::optional<git_index_entry> entry;
    if (S_ISREG(st.st_mode) && (filters_everywhere || attributes.govern(path))) {
      git_oid id{};
      // A filter driver may change any content: libgit2 runs it.
      const BlobWrite written = drivers && git::filter_driver_applies(repository, config.get(), path)
                                    ? BlobWrite::MayConvert
                                    : write_file_blob(odb.get(), workdir_file(path), st, &id, Conversion::Possible);
      if (written == BlobWrite::MayConvert && git_blob_create_from_workdir(&id, repository, path) == 0) {
        entry = entry_from_stat(path, st, id);
      } else if (written == BlobWrite::Written) {
        entry = entry_from_stat(path, st, id);
      }
    } else {
      entry = blob_entry(odb.get(), workdir_file(path), path, st);
    }
    return entry && git_index_add(index, &*entry) == 0;
  };
  for (const auto& [path, st] : changed) {
    if (!stage_file(path.c_str(), st)) return DirectAdd::NeedsLibgit2;
  }
  for (const std::string& path : gone) {
    if (git_index_remove_bypath(index, path.c_str()) < 0) return DirectAdd::NeedsLibgit2;
  }
  if (scanned->unknown.empty()) return DirectAdd::Applied;

  // The names the index does not know, with libgit2's ignore rules: a diff limited to exactly
  // those paths walks only them and hashes nothing tracked. Anything but a new file means the
  // tree changed under us, or holds something (a nested repository) left to libgit2.
  std::vector<char*> names;
  names.reserve(scanned->unknown.size());
  for (std::string& path : scanned->unknown) names.push_back(path.data());
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS |
                  GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  options.pathspec = {names.data(), names.size()};
  git_diff* raw_diff = nullptr;
  if (git_diff_index_to_workdir(&raw_diff, repository, index, &options) < 0) return DirectAdd::NeedsLibgit2;
  const git::Diff diff(raw_diff);
  const std::size_t deltas = git_diff_num_deltas(diff.get());
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if (delta->status != GIT_DELTA_UNTRACKED || delta->new_file.mode == GIT_FILEMODE_TREE ||
        delta->new_file.mode == GIT_FILEMODE_COMMIT) {
      return DirectAdd::NeedsLibgit2;
    }
    const char* path = delta->new_file.path;
    if (is_attributes_path(path)) return DirectAdd::NeedsLibgit2;
    struct stat st{};
    if (::lstat(workdir_file(path).c_str(), &st) != 0 || !stage_file(path, st)) return DirectAdd::NeedsLibgit2;
  }
  return DirectAdd::Applied;
}

namespace {

// libgit2 would stage the deletion of an entry Git leaves alone; a positive answer skips it.
int skip_left_alone(const char* path, const char*, void* payload) {
  const git_index_entry* entry = git_index_get_bypath(static_cast<git_index*>(payload), path, 0);
  return entry != nullptr && left_alone(*entry) ? 1 : 0;
}

}  // namespace

Status add_all_with_libgit2(git_index* index) {
  const std::string everything = "*";
  const SinglePath pathspec(everything);
  // Adding picks up new and modified files; updating then records the deletions, which adding
  // alone leaves in the index.
  if (auto added = git_check(
          git_index_add_all(index, pathspec.get(), GIT_INDEX_ADD_DEFAULT, skip_left_alone, index));
      !added) {
    return added;
  }
  return git_check(git_index_update_all(index, pathspec.get(), skip_left_alone, index));
}

}  // namespace ordane::ops::detail
