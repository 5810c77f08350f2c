#include "repo/pack_backend.hpp"

#include <git2/sys/odb_backend.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "repo/pack_reader.hpp"

namespace ordane::repo::detail {

namespace {

// Ahead of libgit2's packed (2) and loose (1) backends.
constexpr int kPriority = 3;

struct Reader {
  explicit Reader(const std::string& objects_dir) : packs(objects_dir) {}
  PackReader packs;
  std::vector<unsigned char> bytes;
};

// libgit2 sees only the C part; the reader hangs off it.
struct Backend {
  git_odb_backend base;
  Reader* reader;
};

Reader& reader_of(git_odb_backend* backend) { return *reinterpret_cast<Backend*>(backend)->reader; }

// Trampolines: anything the reader cannot do, or any failure inside, is "not here", and
// libgit2 asks its own backends.
int read(void** data, size_t* length, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
  try {
    Reader& reader = reader_of(backend);
    int kind = 0;
    if (reader.packs.read_object(*id, reader.bytes, kind) != PackReader::Outcome::Inflated) return GIT_ENOTFOUND;
    void* out = git_odb_backend_data_alloc(backend, reader.bytes.size());
    if (out == nullptr) return GIT_ENOTFOUND;
    if (!reader.bytes.empty()) std::memcpy(out, reader.bytes.data(), reader.bytes.size());
    *data = out;
    *length = reader.bytes.size();
    *type = static_cast<git_object_t>(kind);
    return 0;
  } catch (...) {
    return GIT_ENOTFOUND;
  }
}

int exists(git_odb_backend* backend, const git_oid* id) {
  try {
    return reader_of(backend).packs.holds(*id) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void free_backend(git_odb_backend* backend) {
  auto* self = reinterpret_cast<Backend*>(backend);
  delete self->reader;
  delete self;
}

}  // namespace

Status add_pack_backend(git_repository* repo) {
  git::Buf objects;
  if (auto found = git_check(git_repository_item_path(&objects, repo, GIT_REPOSITORY_ITEM_OBJECTS), "object folder");
      !found) {
    return found;
  }
  git_odb* raw_odb = nullptr;
  if (auto opened = git_check(git_repository_odb(&raw_odb, repo), "object database"); !opened) return opened;
  const git::Odb odb(raw_odb);
  auto backend = std::make_unique<Backend>();
  if (auto made = git_check(git_odb_init_backend(&backend->base, GIT_ODB_BACKEND_VERSION), "pack reader"); !made) {
    return made;
  }
  auto reader = std::make_unique<Reader>(std::string(objects.view()));
  backend->base.read = read;
  backend->base.exists = exists;
  backend->base.free = free_backend;
  backend->reader = reader.get();
  // The object database owns the backend from here on, and frees it through free_backend.
  if (auto added = git_check(git_odb_add_backend(odb.get(), &backend->base, kPriority), "pack reader"); !added) {
    return added;
  }
  reader.release();
  backend.release();
  return {};
}

}  // namespace ordane::repo::detail
