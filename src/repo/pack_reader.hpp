// Reading whole, undeltified commits straight out of a repository's pack files.
//
// libgit2 reads a packed commit through its object cache, its pack window list and a fresh
// zlib stream per object; when thousands of commits are read once each (counting how far a
// branch is ahead of its upstream), that overhead is most of the cost. PackReader maps each
// version-2 pack index and its pack once, finds an object through the fan-out table and inflates
// a commit with one reused zlib stream.
//
// It is only a shortcut. Anything it does not read itself — loose objects, deltified commits,
// packs it did not open, an index of another version, a pack that does not match its index, a
// damaged entry — is reported as NotHere, and the caller asks libgit2, which gives the answer
// (or the failure) the repository really holds. Everything read from the files is checked
// against the mapping before it is used.
#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ordane::repo::detail {

// Makes the pages of [begin, begin + bytes) present and writable in one call, where the kernel
// can. A first touch of a fresh page costs a fault each, which on some virtual machines is
// dearer than everything else a load does with that page; arrays about to be filled are
// therefore populated in bulk. The range is trimmed to whole pages inside it.
void populate_for_writing(const void* begin, std::size_t bytes);

// Reserves room for `capacity` elements in a vector about to grow into it. The new storage is
// populated before the elements move in, so neither the move nor the growth after it faults.
template <class T>
void reserve_populated(std::vector<T>& v, std::size_t capacity) {
  if (capacity <= v.capacity()) return;
  std::vector<T> bigger;
  bigger.reserve(capacity);
  populate_for_writing(bigger.data(), bigger.capacity() * sizeof(T));
  bigger.assign(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  v.swap(bigger);
}

// A read-only private mapping of a whole file, unmapped with the object.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  // An empty mapping when the file cannot be opened or mapped, or is empty.
  static MappedFile open(const std::string& path);

  std::span<const unsigned char> bytes() const { return {data_, size_}; }
  bool empty() const { return size_ == 0; }

  // Maps in, ahead of use, the pages of the chunks that hold [offset, offset + length): one call
  // per chunk instead of a fault every few pages. Reading works the same without it.
  void prefetch(std::size_t offset, std::size_t length);

 private:
  static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<bool> chunk_present_;
  bool populate_works_ = true;
};

class PackReader {
 public:
  enum class Outcome : std::uint8_t {
    Inflated,  // the commit's raw content is in the output buffer
    NotHere,   // not read here: ask libgit2
  };

  // Opens every pack of the object folder `objects_dir` (".../objects") whose index it can
  // read; packs it cannot use are left to libgit2.
  explicit PackReader(const std::string& objects_dir);
  PackReader(const PackReader&) = delete;
  PackReader& operator=(const PackReader&) = delete;
  ~PackReader();

  // Reads the commit `id` into `out` (resized to the commit's size) when one of the opened
  // packs holds it as a whole commit object.
  Outcome read_commit(const git_oid& id, std::vector<unsigned char>& out);

  // Reads the tree `id` into `out` when one of the opened packs holds it, whole or as a chain
  // of deltas whose bases the same pack holds. Objects resolved on the way are kept a while:
  // the trees of consecutive commits are mostly deltas of one another.
  Outcome read_tree(const git_oid& id, std::vector<unsigned char>& out);
  // The same for an object of any kind; `type` receives its kind (git's numbers: 1 commit,
  // 2 tree, 3 blob, 4 tag). Objects over 64 MiB are left to libgit2.
  Outcome read_object(const git_oid& id, std::vector<unsigned char>& out, int& type);
  // True when an opened pack lists `id`.
  bool holds(const git_oid& id) { return locate(id).has_value(); }

  // A hint that `id` will be read soon: starts loading the index entries where it probably
  // sits, so that the lookup finds them in the cache.
  void expect(const git_oid& id) const;

  // How many packs it reads itself.
  std::size_t pack_count() const;

 private:
  struct Pack;
  struct Inflater;
  struct Resolved;

  // The pack and offset of `id`, when an opened pack holds it.
  std::optional<std::pair<std::size_t, std::uint64_t>> locate(const git_oid& id);
  // The object at `offset` of pack `pack`, deltas applied, with its type; nothing when it cannot
  // be read here.
  std::shared_ptr<const std::vector<unsigned char>> unpack(std::size_t pack, std::uint64_t offset, int& type,
                                                           int depth);
  bool inflate_exactly(std::span<const unsigned char> from, std::uint64_t size, std::vector<unsigned char>& out);

  std::vector<Pack> packs_;
  std::unique_ptr<Inflater> inflater_;
  std::unique_ptr<Resolved> resolved_;
};

}  // namespace ordane::repo::detail
