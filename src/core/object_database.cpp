// Sections: inflating with bounds, the header, the whole object, the backend libgit2 calls,
// building a repository's object database.
#include "core/object_database.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/git.hpp"
#include "core/unique_fd.hpp"

namespace ordane::git {

namespace {

// ---- inflating with bounds -------------------------------------------------------------------

// Deflate never packs more than 1032 bytes into one, so a header that claims more than this
// many times the file's size cannot be true, and no buffer is made for it.
constexpr std::size_t kMostInflatedPerByte = 1032;
// Room for the longest header there is ("commit " and 20 digits and the NUL) and then some.
constexpr std::size_t kHeaderRoom = 64;

// One zlib stream over bytes that are all given at the start. Every call either moves forward
// or says it cannot, so a stream that never ends costs at most one pass over its bytes.
class Inflater {
 public:
  explicit Inflater(std::span<const unsigned char> input) : rest_(input) {
    ready_ = inflateInit(&stream_) == Z_OK;
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }

  struct Step {
    int rc = Z_STREAM_ERROR;  // zlib's last answer
    std::size_t written = 0;
  };

  // Inflates into [out, out + room) until the room is full (Z_OK), the stream ends
  // (Z_STREAM_END) or it can go no further (anything else).
  Step into(unsigned char* out, std::size_t room) {
    Step step;
    if (!ready_) return step;
    while (true) {
      if (stream_.avail_in == 0 && !rest_.empty()) {
        const std::size_t take = std::min<std::size_t>(rest_.size(), UINT_MAX);
        stream_.next_in = const_cast<Bytef*>(rest_.data());
        stream_.avail_in = static_cast<uInt>(take);
        rest_ = rest_.subspan(take);
      }
      const std::size_t want = std::min<std::size_t>(room - step.written, UINT_MAX);
      stream_.next_out = out + step.written;
      stream_.avail_out = static_cast<uInt>(want);
      const uInt in_before = stream_.avail_in;
      step.rc = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t made = want - stream_.avail_out;
      step.written += made;
      if (step.rc != Z_OK) return step;
      if (step.written == room) return step;
      if (made == 0 && stream_.avail_in == in_before) {
        step.rc = Z_BUF_ERROR;
        return step;
      }
    }
  }

  // Whether every input byte has gone into the stream.
  bool input_used_up() const { return stream_.avail_in == 0 && rest_.empty(); }

 private:
  z_stream stream_{};
  std::span<const unsigned char> rest_;
  bool ready_ = false;
};

// ---- the header ------------------------------------------------------------------------------

std::optional<git_object_t> type_named(std::string_view name) {
  if (name == "commit") return GIT_OBJECT_COMMIT;
  if (name == "tree") return GIT_OBJECT_TREE;
  if (name == "blob") return GIT_OBJECT_BLOB;
  if (name == "tag") return GIT_OBJECT_TAG;
  return std::nullopt;
}

// "<type> <decimal size>" (the text before the NUL).
Result<LooseHeader> parse_header(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return fail("the header has no size");
  const auto type = type_named(text.substr(0, space));
  if (!type) return fail("the header names no object type");
  const std::string_view digits = text.substr(space + 1);
  if (digits.empty()) return fail("the header has no size");
  std::size_t size = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fail("the header's size is not a number");
    if (size > (std::numeric_limits<std::size_t>::max() - 9) / 10) return fail("the header's size is too large");
    size = size * 10 + static_cast<std::size_t>(c - '0');
  }
  return LooseHeader{*type, size};
}

// The header in the first inflated bytes, and where the content starts in them; nothing when
// they hold no NUL yet.
struct HeaderStart {
  LooseHeader header;
  std::size_t content_at = 0;
};
Result<std::optional<HeaderStart>> header_in(const unsigned char* bytes, std::size_t count) {
  const auto* end = bytes + count;
  const auto* nul = std::find(bytes, end, '\0');
  if (nul == end) {
    if (count >= kHeaderRoom) return fail("the header is too long");
    return std::optional<HeaderStart>();
  }
  auto header = parse_header(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(nul - bytes)));
  if (!header) return fail(std::move(header.error()));
  return std::optional<HeaderStart>(HeaderStart{*header, static_cast<std::size_t>(nul - bytes) + 1});
}

}  // namespace

Result<HeaderRead> read_loose_header(std::span<const unsigned char> file, bool whole, LooseHeader& header) {
  Inflater stream(file);
  unsigned char head[kHeaderRoom];
  const Inflater::Step step = stream.into(head, sizeof head);
  auto start = header_in(head, step.written);
  if (!start) return fail(std::move(start.error()));
  if (*start) {
    header = (*start)->header;
    return HeaderRead::Found;
  }
  if (step.rc == Z_BUF_ERROR && !whole) return HeaderRead::NeedsMore;
  return fail("the header is cut short");
}

Result<LooseHeader> read_loose_object(std::span<const unsigned char> file, const LooseAllocator& allocate) {
  Inflater stream(file);
  unsigned char head[kHeaderRoom];
  Inflater::Step step = stream.into(head, sizeof head);
  if (step.rc != Z_OK && step.rc != Z_STREAM_END && step.rc != Z_BUF_ERROR) return fail("the stream is damaged");
  auto start = header_in(head, step.written);
  if (!start) return fail(std::move(start.error()));
  if (!*start) return fail("the header is cut short");
  const LooseHeader header = (*start)->header;
  if (header.size / kMostInflatedPerByte > file.size()) return fail("the header's size is larger than the file can hold");

  const std::size_t early = step.written - (*start)->content_at;
  if (early > header.size) return fail("the content is longer than its header says");
  unsigned char* out = allocate(header.size);
  if (out == nullptr) return fail("out of memory");
  std::memcpy(out, head + (*start)->content_at, early);
  std::size_t have = early;
  if (have < header.size) {
    if (step.rc != Z_OK) return fail(step.rc == Z_STREAM_END ? "the content is shorter than its header says" : "the stream is cut short");
    step = stream.into(out + have, header.size - have);
    have += step.written;
    if (have < header.size) return fail(step.rc == Z_STREAM_END ? "the content is shorter than its header says" : "the stream is cut short");
  }
  // The stream must end right here, and nothing may follow it.
  if (step.rc != Z_STREAM_END) {
    unsigned char probe = 0;
    step = stream.into(&probe, 1);
    if (step.written != 0) return fail("the content is longer than its header says");
    if (step.rc != Z_STREAM_END) return fail("the stream is cut short");
  }
  if (!stream.input_used_up()) return fail("other bytes follow the stream");
  return header;
}

std::string corrupt_object_text(const git_oid& id) { return "object " + oid_hex(id) + " is corrupt"; }

namespace {

// ---- the backend libgit2 calls ----------------------------------------------------------------

// What the backend knows besides libgit2's part: its folder and libgit2's own loose backend,
// which does everything but reading.
struct Folder {
  std::string objects_dir;  // ends with "/"
  git_odb_backend* loose = nullptr;
};

// libgit2 holds the backend by its first member.
struct BoundedLoose {
  git_odb_backend parent;
  Folder* folder;
};

Folder& folder_of(git_odb_backend* backend) { return *reinterpret_cast<BoundedLoose*>(backend)->folder; }

// libgit2's loose backend, told which database it belongs to.
git_odb_backend* loose_of(git_odb_backend* backend) {
  git_odb_backend* loose = folder_of(backend).loose;
  loose->odb = backend->odb;
  return loose;
}

std::string object_file(const Folder& folder, const git_oid& id) {
  const std::string hex = oid_hex(id);
  return folder.objects_dir + hex.substr(0, 2) + "/" + hex.substr(2);
}

int corrupt(const git_oid& id, const Error& why) {
  // The reason stays in libgit2's text after the part every caller shows.
  const std::string text = corrupt_object_text(id) + " (" + why.outermost() + ")";
  git_error_set_str(GIT_ERROR_ODB, text.c_str());
  return GIT_ERROR;
}

int not_found() {
  git_error_set_str(GIT_ERROR_ODB, "object not found");
  return GIT_ENOTFOUND;
}

// The bytes of a loose object file, at most `limit` of them; nothing when there is no such
// file. Anything but a regular file (a pipe would block, a folder never ends) is an error.
enum class FileRead { Read, Missing, NotAFile, Failed };
FileRead read_object_file(const std::string& path, std::size_t limit, std::vector<unsigned char>& bytes,
                          std::size_t& file_size) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return FileRead::Failed;
  if (!S_ISREG(st.st_mode)) return FileRead::NotAFile;
  file_size = static_cast<std::size_t>(st.st_size);
  bytes.resize(std::min(file_size, limit));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FileRead::Failed;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return FileRead::Read;
}

int read_failure(FileRead outcome, const git_oid& id, const std::string& path) {
  if (outcome == FileRead::Missing) return not_found();
  if (outcome == FileRead::NotAFile) return corrupt(id, Error("not a regular file"));
  const std::string text = "could not read " + path + ": " + std::strerror(errno);
  git_error_set_str(GIT_ERROR_OS, text.c_str());
  return GIT_ERROR;
}

int read_object(void** data_out, std::size_t* size_out, git_object_t* type_out, git_odb_backend* backend,
                const git_oid* id) {
  try {
    const std::string path = object_file(folder_of(backend), *id);
    std::vector<unsigned char> bytes;
    std::size_t file_size = 0;
    if (const FileRead read = read_object_file(path, std::numeric_limits<std::size_t>::max(), bytes, file_size);
        read != FileRead::Read) {
      return read_failure(read, *id, path);
    }
    void* buffer = nullptr;
    // One byte more, always NUL: libgit2's own reader ends every object's bytes with one.
    auto object = read_loose_object(bytes, [&](std::size_t size) -> unsigned char* {
      if (size == std::numeric_limits<std::size_t>::max()) return nullptr;
      buffer = git_odb_backend_data_alloc(backend, size + 1);
      if (buffer != nullptr) static_cast<unsigned char*>(buffer)[size] = '\0';
      return static_cast<unsigned char*>(buffer);
    });
    if (!object) {
      if (buffer != nullptr) git_odb_backend_data_free(backend, buffer);
      return corrupt(*id, object.error());
    }
    *data_out = buffer;
    *size_out = object->size;
    *type_out = object->type;
    return 0;
  } catch (...) {
    git_error_set_oom();
    return GIT_ERROR;
  }
}

int read_header(std::size_t* size_out, git_object_t* type_out, git_odb_backend* backend, const git_oid* id) {
  try {
    const std::string path = object_file(folder_of(backend), *id);
    // The header comes from the first few hundred bytes of any file; only an odd one needs all.
    for (const std::size_t limit : {std::size_t{4096}, std::numeric_limits<std::size_t>::max()}) {
      std::vector<unsigned char> bytes;
      std::size_t file_size = 0;
      if (const FileRead read = read_object_file(path, limit, bytes, file_size); read != FileRead::Read) {
        return read_failure(read, *id, path);
      }
      LooseHeader header;
      auto found = read_loose_header(bytes, bytes.size() >= file_size, header);
      if (!found) return corrupt(*id, found.error());
      if (*found == HeaderRead::NeedsMore) continue;
      *size_out = header.size;
      *type_out = header.type;
      return 0;
    }
    return corrupt(*id, Error("the header is cut short"));
  } catch (...) {
    git_error_set_oom();
    return GIT_ERROR;
  }
}

int read_prefix(git_oid* full_out, void** data_out, std::size_t* size_out, git_object_t* type_out,
                git_odb_backend* backend, const git_oid* prefix, std::size_t length) {
  try {
    if (length >= GIT_OID_HEXSZ) {
      const int rc = read_object(data_out, size_out, type_out, backend, prefix);
      if (rc == 0) git_oid_cpy(full_out, prefix);
      return rc;
    }
    if (length < 2) return not_found();
    const std::string hex = oid_hex(*prefix);
    const std::string dir = folder_of(backend).objects_dir + hex.substr(0, 2);
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return not_found();
    const std::string_view rest = std::string_view(hex).substr(2, length - 2);
    std::optional<std::string> match;
    bool ambiguous = false;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name.size() != GIT_OID_HEXSZ - 2 || !name.starts_with(rest)) continue;
      if (match && *match != name) ambiguous = true;
      match = std::string(name);
    }
    ::closedir(listing);
    if (ambiguous) {
      git_error_set_str(GIT_ERROR_ODB, "multiple matches in loose objects");
      return GIT_EAMBIGUOUS;
    }
    git_oid full{};
    if (!match || git_oid_fromstr(&full, (hex.substr(0, 2) + *match).c_str()) < 0) return not_found();
    const int rc = read_object(data_out, size_out, type_out, backend, &full);
    if (rc == 0) git_oid_cpy(full_out, &full);
    return rc;
  } catch (...) {
    git_error_set_oom();
    return GIT_ERROR;
  }
}

// Everything else is libgit2's loose backend's own work: none of it inflates an object.
int write_object(git_odb_backend* backend, const git_oid* id, const void* data, std::size_t size, git_object_t type) {
  git_odb_backend* loose = loose_of(backend);
  return loose->write(loose, id, data, size, type);
}

int write_stream(git_odb_stream** out, git_odb_backend* backend, git_object_size_t size, git_object_t type) {
  git_odb_backend* loose = loose_of(backend);
  return loose->writestream(out, loose, size, type);
}

int exists(git_odb_backend* backend, const git_oid* id) {
  git_odb_backend* loose = loose_of(backend);
  return loose->exists(loose, id);
}

int exists_prefix(git_oid* out, git_odb_backend* backend, const git_oid* prefix, std::size_t length) {
  git_odb_backend* loose = loose_of(backend);
  return loose->exists_prefix(out, loose, prefix, length);
}

int for_each(git_odb_backend* backend, git_odb_foreach_cb callback, void* payload) {
  git_odb_backend* loose = loose_of(backend);
  return loose->foreach(loose, callback, payload);
}

int freshen(git_odb_backend* backend, const git_oid* id) {
  git_odb_backend* loose = loose_of(backend);
  return loose->freshen(loose, id);
}

void free_backend(git_odb_backend* backend) {
  auto* self = reinterpret_cast<BoundedLoose*>(backend);
  if (self->folder->loose != nullptr) self->folder->loose->free(self->folder->loose);
  delete self->folder;
  delete self;
}

Result<git_odb_backend*> bounded_loose_backend(const std::string& objects_dir, bool fsync) {
  git_odb_backend* loose = nullptr;
  if (auto made = git_check(git_odb_backend_loose(&loose, objects_dir.c_str(), -1, fsync ? 1 : 0, 0, 0)); !made) {
    return fail(std::move(made.error()));
  }
  auto* self = new BoundedLoose{};
  self->folder = new Folder{objects_dir, loose};
  git_odb_init_backend(&self->parent, GIT_ODB_BACKEND_VERSION);
  self->parent.read = read_object;
  self->parent.read_prefix = read_prefix;
  self->parent.read_header = read_header;
  if (loose->write != nullptr) self->parent.write = write_object;
  if (loose->writestream != nullptr) self->parent.writestream = write_stream;
  if (loose->exists != nullptr) self->parent.exists = exists;
  if (loose->exists_prefix != nullptr) self->parent.exists_prefix = exists_prefix;
  if (loose->foreach != nullptr) self->parent.foreach = for_each;
  if (loose->freshen != nullptr) self->parent.freshen = freshen;
  self->parent.free = free_backend;
  return &self->parent;
}

// ---- building a repository's object database ---------------------------------------------------

// libgit2's own order: pack files before loose objects, the repository's own folder before
// its alternates.
constexpr int kLoosePriority = 1;
constexpr int kPackedPriority = 2;
// As deep as git follows alternates of alternates.
constexpr int kMostAlternateDepth = 5;
constexpr std::size_t kMostAlternatesBytes = 1 << 20;

Status add_backend(git_odb* odb, git_odb_backend* backend, int priority, bool alternate) {
  const int rc = alternate ? git_odb_add_alternate(odb, backend, priority) : git_odb_add_backend(odb, backend, priority);
  if (rc < 0) {
    Status failed = git_check(rc);
    backend->free(backend);
    return failed;
  }
  return {};
}

std::optional<std::string> real_folder(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string folder(resolved);
  std::free(resolved);
  return folder;
}

Status add_folder(git_odb* odb, std::string objects_dir, int depth, bool fsync, std::set<std::string>& seen) {
  if (objects_dir.empty() || objects_dir.back() != '/') objects_dir += '/';
  // A folder that is not there, or listed twice, adds nothing; libgit2 does the same.
  const auto real = real_folder(objects_dir);
  if (!real || !seen.insert(*real).second) return {};
  const bool alternate = depth > 0;

  auto loose = bounded_loose_backend(objects_dir, fsync);
  if (!loose) return fail(std::move(loose.error()));
  if (auto added = add_backend(odb, *loose, kLoosePriority, alternate); !added) return added;
  git_odb_backend* packed = nullptr;
  if (auto made = git_check(git_odb_backend_pack(&packed, objects_dir.c_str())); !made) return made;
  if (auto added = add_backend(odb, packed, kPackedPriority, alternate); !added) return added;

  if (depth >= kMostAlternateDepth) return {};
  std::vector<unsigned char> bytes;
  std::size_t file_size = 0;
  const std::string list = objects_dir + "info/alternates";
  if (read_object_file(list, kMostAlternatesBytes, bytes, file_size) != FileRead::Read) return {};
  const std::string text(bytes.begin(), bytes.end());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    // A relative entry names a folder from the objects folder that lists it, as git reads it.
    const std::string folder = line.front() == '/' ? line : objects_dir + line;
    if (auto added = add_folder(odb, folder, depth + 1, fsync, seen); !added) return added;
  }
  return {};
}

bool fsync_objects(git_repository* repository) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repository) < 0) return false;
  const Config config(raw);
  int value = 0;
  return git_config_get_bool(&value, config.get(), "core.fsyncObjectFiles") == 0 && value != 0;
}

}  // namespace

Status use_bounded_object_database(git_repository* repository) {
  Buf objects;
  if (auto found = git_check(git_repository_item_path(&objects, repository, GIT_REPOSITORY_ITEM_OBJECTS)); !found) {
    return found;
  }
  const std::string objects_dir(objects.view());
  git_odb* raw = nullptr;
  if (auto made = git_check(git_odb_new(&raw)); !made) return made;
  const Odb odb(raw);
  std::set<std::string> seen;
  if (auto added = add_folder(odb.get(), objects_dir, 0, fsync_objects(repository), seen); !added) return added;
  // No commit-graph is attached: opening one reads and hashes the whole file at once, on every
  // open, and the loads read the graph themselves.
  return git_check(git_repository_set_odb(repository, odb.get()));
}

}  // namespace ordane::git
