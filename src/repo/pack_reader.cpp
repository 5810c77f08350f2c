// Sections: mapped files, opening a pack and its index, finding an object, inflating a commit.
#include "repo/pack_reader.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace ordane::repo::detail {

namespace {

// Index version 2: magic, version, 256 fan-out counts, then per object its id, CRC and 32-bit
// offset, then the 64-bit offsets, the pack's checksum and the index's own checksum.
constexpr unsigned char kIndexMagic[4] = {0xff, 't', 'O', 'c'};
constexpr std::size_t kFanoutAt = 8;
constexpr std::size_t kIdsAt = kFanoutAt + 256 * 4;
constexpr std::size_t kIdSize = 20;
constexpr std::size_t kChecksumSize = 20;
constexpr std::size_t kPackHeaderSize = 12;

// A commit this large is not worth a fast path; libgit2 reads it with its own limits.
constexpr std::uint64_t kCommitSizeLimit = 16u << 20;

// Output slack past the commit's size: zlib decodes with its fast loop only while this much
// room is left, and the slack lets an over-long stream show itself instead of being cut short.
constexpr std::size_t kInflateSlack = 512;

constexpr int kObjectCommit = 1;
constexpr int kObjectTree = 2;
constexpr int kObjectTag = 4;
constexpr int kOffsetDelta = 6;
constexpr int kReferenceDelta = 7;
// git writes chains of at most 50 deltas by default; a longer one is left to libgit2.
constexpr int kDeltaDepthLimit = 64;
// Objects resolved here are trees and commits: anything this large is left to libgit2.
constexpr std::uint64_t kObjectSizeLimit = 64u << 20;

constexpr std::size_t kCacheLine = 64;
// How many index entries on each side of its guessed place an expected id is looked for ahead.
constexpr std::uint32_t kExpectReach = 16;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::uint64_t be64(const unsigned char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

}  // namespace

// ---- mapped files --------------------------------------------------------------------------

void populate_for_writing(const void* begin, std::size_t bytes) {
  static const auto kPageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + kPageSize - 1) & ~(kPageSize - 1);
  const std::uintptr_t last = (start + bytes) & ~(kPageSize - 1);
  if (kPageSize == 0 || last <= first) return;
  // Older kernels refuse the advice; the pages then fault in one by one as before.
  madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

void MappedFile::prefetch(std::size_t offset, std::size_t length) {
  if (!populate_works_ || offset >= size_ || length == 0) return;
  const std::size_t end = std::min(size_, offset + std::min(length, size_ - offset));
  for (std::size_t chunk = offset / kChunkSize; chunk * kChunkSize < end; ++chunk) {
    if (chunk_present_[chunk]) continue;
    chunk_present_[chunk] = true;
    const std::size_t from = chunk * kChunkSize;
    const std::size_t bytes = std::min(kChunkSize, size_ - from);
    if (madvise(const_cast<unsigned char*>(data_) + from, bytes, MADV_POPULATE_READ) != 0 && errno == EINVAL) {
      populate_works_ = false;
      return;
    }
  }
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      chunk_present_(std::move(other.chunk_present_)),
      populate_works_(other.populate_works_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    MappedFile gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    chunk_present_ = std::move(other.chunk_present_);
    populate_works_ = other.populate_works_;
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
}

MappedFile MappedFile::open(const std::string& path) {
  MappedFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data != MAP_FAILED) {
      file.data_ = static_cast<const unsigned char*>(data);
      file.size_ = size;
      file.chunk_present_.assign((size + kChunkSize - 1) / kChunkSize, false);
    }
  }
  ::close(fd);
  return file;
}

// ---- opening a pack and its index ------------------------------------------------------------

struct PackReader::Pack {
  MappedFile index;
  MappedFile pack;
  std::uint32_t count = 0;
  std::size_t large_count = 0;

  const unsigned char* fanout() const { return index.bytes().data() + kFanoutAt; }
  const unsigned char* ids() const { return index.bytes().data() + kIdsAt; }
  const unsigned char* offsets() const { return ids() + std::size_t{count} * (kIdSize + 4); }
  const unsigned char* large_offsets() const { return offsets() + std::size_t{count} * 4; }

  // The pack offset of entry `i`, when it lies where an object can start.
  std::optional<std::uint64_t> offset_of(std::uint32_t i) const {
    const std::uint32_t small = be32(offsets() + std::size_t{i} * 4);
    std::uint64_t offset = small;
    if (small & 0x80000000u) {
      const std::size_t large = small & 0x7fffffffu;
      if (large >= large_count) return std::nullopt;
      offset = be64(large_offsets() + large * 8);
    }
    if (offset < kPackHeaderSize || offset >= pack.bytes().size() - kChecksumSize) return std::nullopt;
    return offset;
  }
};

namespace {

// Checks the index and the pack against each other; a pair that does not hold together is left
// to libgit2 whole.
bool usable(const MappedFile& index, const MappedFile& pack, std::uint32_t& count, std::size_t& large_count) {
  const auto idx = index.bytes();
  const auto pck = pack.bytes();
  if (idx.size() < kIdsAt + 2 * kChecksumSize) return false;
  if (std::memcmp(idx.data(), kIndexMagic, 4) != 0 || be32(idx.data() + 4) != 2) return false;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint32_t at = be32(idx.data() + kFanoutAt + i * 4);
    if (at < previous) return false;
    previous = at;
  }
  count = previous;
  const std::size_t fixed = kIdsAt + std::size_t{count} * (kIdSize + 4 + 4) + 2 * kChecksumSize;
  if (count > 0x7fffffffu || idx.size() < fixed || (idx.size() - fixed) % 8 != 0) return false;
  large_count = (idx.size() - fixed) / 8;

  if (pck.size() < kPackHeaderSize + kChecksumSize) return false;
  if (std::memcmp(pck.data(), "PACK", 4) != 0) return false;
  const std::uint32_t version = be32(pck.data() + 4);
  if ((version != 2 && version != 3) || be32(pck.data() + 8) != count) return false;
  // The index names the checksum of the pack it was made for.
  const unsigned char* pack_checksum = idx.data() + idx.size() - 2 * kChecksumSize;
  return std::memcmp(pack_checksum, pck.data() + pck.size() - kChecksumSize, kChecksumSize) == 0;
}

// Orders an index entry against `id`: negative when the entry sorts first.
int compare_id(const unsigned char* entry, const git_oid& id, std::uint64_t key) {
  const std::uint64_t value = be64(entry);
  if (value != key) return value < key ? -1 : 1;
  return std::memcmp(entry + 8, id.id + 8, kIdSize - 8);
}

// Finds `id` among the sorted entries [low, high) of one fan-out bucket. Object ids are spread
// evenly, so an id sits about where its value falls between the values bounding the range:
// guessing there finds it in two or three probes where halving takes nine or more, and in a
// large index every probe is a cache miss. After a few guesses it halves, so no layout of ids
// can make it slow.
std::optional<std::uint32_t> find_id(const unsigned char* ids, std::uint32_t low, std::uint32_t high, const git_oid& id) {
  constexpr int kGuesses = 4;
  const std::uint64_t key = be64(id.id);
  std::uint64_t low_value = std::uint64_t{id.id[0]} << 56;
  std::uint64_t high_value = low_value | 0x00ffffffffffffffu;
  for (int guess = 0; low < high; ++guess) {
    std::uint32_t probe = low + (high - low) / 2;
    if (guess < kGuesses && high - low > 8 && key >= low_value && key <= high_value && high_value > low_value) {
      const double share = static_cast<double>(key - low_value) / static_cast<double>(high_value - low_value);
      probe = low + std::min(high - low - 1, static_cast<std::uint32_t>(share * (high - low)));
    }
    const unsigned char* entry = ids + std::size_t{probe} * kIdSize;
    const int order = compare_id(entry, id, key);
    if (order == 0) return probe;
    if (order < 0) {
      low = probe + 1;
      low_value = be64(entry);
    } else {
      high = probe;
      high_value = be64(entry);
    }
  }
  return std::nullopt;
}

}  // namespace

struct PackReader::Inflater {
  z_stream stream{};
  bool ready = false;

  Inflater() { ready = inflateInit(&stream) == Z_OK; }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

// Objects resolved from deltas, by pack and offset, up to a budget of bytes; the oldest go
// first.
// The buffers of objects that left are used again for the next ones: fresh memory costs a page
// fault per page, which is most of what resolving a small tree would cost.
struct PackReader::Resolved {
  static constexpr std::size_t kBudget = 8u << 20;
  static constexpr std::size_t kSpareBuffers = 64;
  struct Object {
    std::shared_ptr<std::vector<unsigned char>> bytes;
    int type = 0;
  };
  std::unordered_map<std::uint64_t, Object> objects;
  std::deque<std::uint64_t> order;
  std::size_t bytes = 0;
  std::vector<std::shared_ptr<std::vector<unsigned char>>> spare;
  std::vector<unsigned char> delta;  // the delta being applied

  static std::uint64_t key(std::size_t pack, std::uint64_t offset) { return (std::uint64_t{pack} << 48) | offset; }

  std::shared_ptr<std::vector<unsigned char>> buffer() {
    if (spare.empty()) return std::make_shared<std::vector<unsigned char>>();
    auto reused = std::move(spare.back());
    spare.pop_back();
    return reused;
  }

  void keep(std::uint64_t at, const Object& object) {
    if (!objects.emplace(at, object).second) return;
    order.push_back(at);
    bytes += object.bytes->size();
    while (bytes > kBudget && order.size() > 1) {
      const auto oldest = objects.find(order.front());
      bytes -= oldest->second.bytes->size();
      if (oldest->second.bytes.use_count() == 1 && spare.size() < kSpareBuffers) spare.push_back(std::move(oldest->second.bytes));
      objects.erase(oldest);
      order.pop_front();
    }
  }
};

PackReader::PackReader(const std::string& objects_dir)
    : inflater_(std::make_unique<Inflater>()), resolved_(std::make_unique<Resolved>()) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator it(fs::path(objects_dir) / "pack", error);
  if (error) return;
  std::vector<fs::path> indexes;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->path().extension() == ".idx") indexes.push_back(it->path());
  }
  // A fixed order keeps reads repeatable; any pack holding an object holds the same bytes.
  std::sort(indexes.begin(), indexes.end());
  for (const fs::path& index_path : indexes) {
    fs::path pack_path = index_path;
    pack_path.replace_extension(".pack");
    Pack pack{MappedFile::open(index_path.string()), MappedFile::open(pack_path.string())};
    if (pack.index.empty() || pack.pack.empty()) continue;
    if (!usable(pack.index, pack.pack, pack.count, pack.large_count)) continue;
    packs_.push_back(std::move(pack));
  }
}

PackReader::~PackReader() = default;

void PackReader::expect(const git_oid& id) const {
  for (const Pack& pack : packs_) {
    const unsigned char first = id.id[0];
    const std::uint32_t low = first == 0 ? 0 : be32(pack.fanout() + (first - 1) * 4);
    const std::uint32_t high = be32(pack.fanout() + first * 4);
    if (low >= high) continue;
    const double share = static_cast<double>(be64(id.id) & 0x00ffffffffffffffu) / static_cast<double>(0x00ffffffffffffffu);
    const std::uint32_t guess = low + std::min(high - low - 1, static_cast<std::uint32_t>(share * (high - low)));
    // The id sits within a few dozen entries of the guess in all but very large buckets.
    const std::uint32_t from = std::max(low, guess - std::min(guess, kExpectReach));
    const std::uint32_t to = std::min(high, guess + kExpectReach);
    for (std::size_t at = std::size_t{from} * kIdSize; at < std::size_t{to} * kIdSize; at += kCacheLine) {
      __builtin_prefetch(pack.ids() + at);
    }
    for (std::size_t at = std::size_t{from} * 4; at < std::size_t{to} * 4; at += kCacheLine) {
      __builtin_prefetch(pack.offsets() + at);
    }
  }
}

std::size_t PackReader::pack_count() const { return packs_.size(); }

// ---- finding an object and inflating a commit -------------------------------------------------

PackReader::Outcome PackReader::read_commit(const git_oid& id, std::vector<unsigned char>& out) {
  if (!inflater_->ready) return Outcome::NotHere;
  for (Pack& pack : packs_) {
    const unsigned char first = id.id[0];
    std::uint32_t low = first == 0 ? 0 : be32(pack.fanout() + (first - 1) * 4);
    std::uint32_t high = be32(pack.fanout() + first * 4);
    // Lookups probe the index all over; the pack itself is read in runs, which the kernel's
    // own read-around serves well, so only the index is mapped in ahead.
    pack.index.prefetch(kIdsAt + std::size_t{low} * kIdSize, std::size_t{high - low} * kIdSize);
    const auto found = find_id(pack.ids(), low, high, id);
    if (!found) continue;
    const std::uint32_t entry = *found;

    pack.index.prefetch(static_cast<std::size_t>(pack.offsets() - pack.index.bytes().data()) + std::size_t{entry} * 4, 4);
    const auto offset = pack.offset_of(entry);
    if (!offset) return Outcome::NotHere;
    const auto bytes = pack.pack.bytes();
    const std::size_t end = bytes.size() - kChecksumSize;
    std::size_t at = *offset;
    unsigned char c = bytes[at++];
    const int type = (c >> 4) & 7;
    std::uint64_t size = c & 15;
    unsigned shift = 4;
    while (c & 0x80) {
      if (at >= end || shift > 57) return Outcome::NotHere;
      c = bytes[at++];
      size |= std::uint64_t{c & 0x7fu} << shift;
      shift += 7;
    }
    // Deltas and anything that is not a commit go to libgit2, which knows how to resolve them
    // and how to report the wrong kind of object.
    if (type != kObjectCommit || size > kCommitSizeLimit || at >= end) return Outcome::NotHere;

    out.resize(static_cast<std::size_t>(size) + kInflateSlack);
    z_stream& stream = inflater_->stream;
    if (inflateReset(&stream) != Z_OK) return Outcome::NotHere;
    stream.next_in = const_cast<Bytef*>(bytes.data() + at);
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(end - at, UINT_MAX));
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&stream, Z_FINISH);
    if (rc != Z_STREAM_END || stream.total_out != size) return Outcome::NotHere;
    out.resize(static_cast<std::size_t>(size));
    return Outcome::Inflated;
  }
  return Outcome::NotHere;
}

// ---- resolving deltas ----------------------------------------------------------------------

namespace {

// A delta's two leading sizes: little-endian groups of seven bits.
std::optional<std::uint64_t> delta_size(std::span<const unsigned char> delta, std::size_t& at) {
  std::uint64_t size = 0;
  for (unsigned shift = 0; at < delta.size(); shift += 7) {
    if (shift > 63) return std::nullopt;
    const unsigned char c = delta[at++];
    size |= std::uint64_t{c & 0x7fu} << shift;
    if (!(c & 0x80)) return size;
  }
  return std::nullopt;
}

// Applies git's delta format: copies from the base and inserted bytes. False when the delta
// does not fit its base or its own stated size.
bool apply_delta(std::span<const unsigned char> base, std::span<const unsigned char> delta, std::vector<unsigned char>& out) {
  std::size_t at = 0;
  const auto base_size = delta_size(delta, at);
  const auto result_size = delta_size(delta, at);
  if (!base_size || !result_size || *base_size != base.size() || *result_size > kObjectSizeLimit) return false;
  out.clear();
  out.reserve(static_cast<std::size_t>(*result_size));
  while (at < delta.size()) {
    const unsigned char op = delta[at++];
    if (op & 0x80) {
      std::uint64_t offset = 0;
      std::uint64_t size = 0;
      for (int i = 0; i < 4; ++i) {
        if (!(op & (1u << i))) continue;
        if (at >= delta.size()) return false;
        offset |= std::uint64_t{delta[at++]} << (8 * i);
      }
      for (int i = 0; i < 3; ++i) {
        if (!(op & (0x10u << i))) continue;
        if (at >= delta.size()) return false;
        size |= std::uint64_t{delta[at++]} << (8 * i);
      }
      if (size == 0) size = 0x10000;
      if (offset + size > base.size() || out.size() + size > *result_size) return false;
      out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(offset),
                 base.begin() + static_cast<std::ptrdiff_t>(offset + size));
    } else if (op != 0) {
      if (at + op > delta.size() || out.size() + op > *result_size) return false;
      out.insert(out.end(), delta.begin() + static_cast<std::ptrdiff_t>(at),
                 delta.begin() + static_cast<std::ptrdiff_t>(at + op));
      at += op;
    } else {
      return false;  // reserved
    }
  }
  return out.size() == *result_size;
}

}  // namespace

std::optional<std::pair<std::size_t, std::uint64_t>> PackReader::locate(const git_oid& id) {
  for (std::size_t index = 0; index < packs_.size(); ++index) {
    Pack& pack = packs_[index];
    const unsigned char first = id.id[0];
    const std::uint32_t low = first == 0 ? 0 : be32(pack.fanout() + (first - 1) * 4);
    const std::uint32_t high = be32(pack.fanout() + first * 4);
    const auto found = find_id(pack.ids(), low, high, id);
    if (!found) continue;
    const auto offset = pack.offset_of(*found);
    if (!offset) return std::nullopt;
    return std::pair(index, *offset);
  }
  return std::nullopt;
}

bool PackReader::inflate_exactly(std::span<const unsigned char> from, std::uint64_t size, std::vector<unsigned char>& out) {
  out.resize(static_cast<std::size_t>(size) + kInflateSlack);
  z_stream& stream = inflater_->stream;
  if (inflateReset(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(from.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(from.size(), UINT_MAX));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&stream, Z_FINISH);
  if (rc != Z_STREAM_END || stream.total_out != size) return false;
  out.resize(static_cast<std::size_t>(size));
  return true;
}

std::shared_ptr<const std::vector<unsigned char>> PackReader::unpack(std::size_t pack_index, std::uint64_t offset,
                                                                     int& type, int depth) {
  const std::uint64_t key = Resolved::key(pack_index, offset);
  if (const auto known = resolved_->objects.find(key); known != resolved_->objects.end()) {
    type = known->second.type;
    return known->second.bytes;
  }
  if (depth > kDeltaDepthLimit || !inflater_->ready) return nullptr;
  const auto bytes = packs_[pack_index].pack.bytes();
  const std::size_t end = bytes.size() - kChecksumSize;
  std::size_t at = static_cast<std::size_t>(offset);
  unsigned char c = bytes[at++];
  const int kind = (c >> 4) & 7;
  std::uint64_t size = c & 15;
  for (unsigned shift = 4; c & 0x80; shift += 7) {
    if (at >= end || shift > 57) return nullptr;
    c = bytes[at++];
    size |= std::uint64_t{c & 0x7fu} << shift;
  }
  if (size > kObjectSizeLimit || at >= end) return nullptr;

  std::shared_ptr<const std::vector<unsigned char>> base;
  if (kind == kOffsetDelta) {
    // The base's distance back, in git's offset encoding: each further byte adds one before
    // shifting, so that no distance has two spellings.
    c = bytes[at++];
    std::uint64_t back = c & 0x7fu;
    while (c & 0x80) {
      if (at >= end || back > (std::uint64_t{1} << 56)) return nullptr;
      c = bytes[at++];
      back = ((back + 1) << 7) | (c & 0x7fu);
    }
    if (back == 0 || back > offset - kPackHeaderSize) return nullptr;
    base = unpack(pack_index, offset - back, type, depth + 1);
  } else if (kind == kReferenceDelta) {
    if (at + kIdSize > end) return nullptr;
    git_oid base_id{};
    std::memcpy(base_id.id, bytes.data() + at, kIdSize);
    at += kIdSize;
    const auto where = locate(base_id);
    if (!where || where->first != pack_index) return nullptr;
    base = unpack(pack_index, where->second, type, depth + 1);
  } else if (kind >= kObjectCommit && kind <= kObjectTag) {
    auto whole = resolved_->buffer();
    if (!inflate_exactly(bytes.subspan(at, end - at), size, *whole)) return nullptr;
    type = kind;
    resolved_->keep(key, {whole, type});
    return whole;
  } else {
    return nullptr;
  }
  if (base == nullptr) return nullptr;
  std::vector<unsigned char>& delta = resolved_->delta;
  if (at >= end || !inflate_exactly(bytes.subspan(at, end - at), size, delta)) return nullptr;
  auto result = resolved_->buffer();
  if (!apply_delta(*base, delta, *result)) return nullptr;
  resolved_->keep(key, {result, type});
  return result;
}

PackReader::Outcome PackReader::read_object(const git_oid& id, std::vector<unsigned char>& out, int& type) {
  const auto where = locate(id);
  if (!where) return Outcome::NotHere;
  const auto object = unpack(where->first, where->second, type, 0);
  if (object == nullptr) return Outcome::NotHere;
  out.assign(object->begin(), object->end());
  return Outcome::Inflated;
}

PackReader::Outcome PackReader::read_tree(const git_oid& id, std::vector<unsigned char>& out) {
  int type = 0;
  if (read_object(id, out, type) != Outcome::Inflated || type != kObjectTree) return Outcome::NotHere;
  return Outcome::Inflated;
}

}  // namespace ordane::repo::detail
